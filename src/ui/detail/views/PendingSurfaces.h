#pragma once

#include "ui/state/ViewParams.h"

namespace Nerovast::UI
{

class ContextImpl;

/// The game's answers to the one or two surface requests of a creation or resize.
class SurfaceAnswers
{
public:
    /// The first answer fills buffer 0, whichever request it belongs to. True when it was the last one.
    bool Add(SurfaceHandle surface, uint32_t expected);

    bool AreAllValid() const { return m_surfaces[0] != Refused && m_surfaces[1] != Refused; }
    const SurfacePair& Get() const { return m_surfaces; }

    /// The surfaces that did arrive, 0 in place of any other.
    SurfacePair GetArrived() const;

    /// Gives the game back the surfaces that did arrive, for as long as there is a listener to take them.
    /// Each is forgotten before the game hears of it.
    void HandBack(const ListenerHolder& listener, bool usesSharedMemory, GameCalls& game);

private:
    static constexpr uint32_t Awaited = 0;
    static constexpr uint32_t Refused = 0xFFFFFFFF;

    SurfacePair m_surfaces;
};

struct CreateViewTask
{
    ViewParams params;
    WString path;
    ListenerHolder listener;
    uint32_t parentViewId = 0;
    SurfaceAnswers answers;
};

struct ResizeViewTask
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t viewId = 0;
    SurfaceAnswers answers;
};

/// The surface requests that the game has not answered. A task lives as long as a request refers to it.
class PendingSurfaces
{
public:
    /// One request, as the game holds it. It ends with its answer, or else with the context.
    class CreateSurfaceContinuation final : public SurfaceResponse
    {
    public:
        CreateSurfaceContinuation(ContextImpl& context, uint32_t id, std::shared_ptr<CreateViewTask> creation,
                                  std::shared_ptr<ResizeViewTask> resize);

        void Signal(SurfaceHandle surface) override;
        uint32_t GetId() const { return m_id; }

    private:
        friend PendingSurfaces;

        ContextImpl& m_context;
        const uint32_t m_id;
        const bool m_isResize;
        std::shared_ptr<CreateViewTask> m_creation;
        std::shared_ptr<ResizeViewTask> m_resize;
    };

    /// The second is null when one surface is asked for.
    using Requests = std::array<CreateSurfaceContinuation*, 2>;

    explicit PendingSurfaces(ContextImpl& context) : m_context(context) {}

    /// Files all of a task's requests or, when memory runs out, none.
    Requests File(uint32_t count, const std::shared_ptr<CreateViewTask>& task)
    {
        return File(count, task, nullptr);
    }
    Requests File(uint32_t count, const std::shared_ptr<ResizeViewTask>& task)
    {
        return File(count, nullptr, task);
    }

    /// Both end the request and return its task; nothing when that was dropped.
    std::shared_ptr<CreateViewTask> TakeCreation(uint32_t id);
    std::shared_ptr<ResizeViewTask> TakeResize(uint32_t id);

    /// The requests stay, since the game still holds them, but lead nowhere.
    void Drop(const ResizeViewTask& task);
    void DeleteCreateViewTasks(GameCalls& game);

private:
    Requests File(uint32_t count, const std::shared_ptr<CreateViewTask>& creation,
                  const std::shared_ptr<ResizeViewTask>& resize);

    ContextImpl& m_context;
    Map<uint32_t, CreateSurfaceContinuation> m_requests;
    uint32_t m_nextId = 0;
};

} // namespace Nerovast::UI
