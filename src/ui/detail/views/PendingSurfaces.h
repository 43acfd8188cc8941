#pragma once

#include "ui/state/ActiveParams.h"

#include <atomic>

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

    /// Made with the task, so that ending it needs no memory: the set that it replaces, or that it fails to
    /// use, goes into the view's queue in this node.
    List<ActiveParamsBase::BuffersContainer> set = List<ActiveParamsBase::BuffersContainer>(1);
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
        bool IsResize() const { return m_isResize; }
        const std::shared_ptr<CreateViewTask>& GetCreation() const { return m_creation; }

    private:
        friend PendingSurfaces;

        ContextImpl& m_context;
        const uint32_t m_id;
        const bool m_isResize;
        std::shared_ptr<CreateViewTask> m_creation;
        std::shared_ptr<ResizeViewTask> m_resize;

        // While it is handed over.
        SurfaceHandle m_answer = 0;
        CreateSurfaceContinuation* m_nextAnswered = nullptr;
    };
    using Request = Map<uint32_t, CreateSurfaceContinuation>::node_type;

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

    /// Ends the request, and returns it with its task; that is null when it was dropped.
    Request Take(uint32_t id) { return m_requests.extract(id); }
    std::shared_ptr<ResizeViewTask> TakeResize(uint32_t id);

    /// The requests stay, since the game still holds them, but lead nowhere.
    void Drop(const ResizeViewTask& task);
    void DeleteCreateViewTasks(GameCalls& game);

    /// From a thread that must not wait for the game's. True when no other answer was waiting.
    bool HandOver(CreateSurfaceContinuation& request, SurfaceHandle surface);
    bool HasHandedOver() const { return m_hasHandedOver.load(std::memory_order_acquire); }

    /// Calls `take` with each answer handed over by now, in the order given. Should it raise, those behind
    /// wait on.
    template <class Work>
    void TakeHandedOver(Work take);

    /// A creation whose last surface is in, and which must call the game to end.
    void Park(Request request) { m_parked.insert(std::move(request)); }
    bool HasParked() const { return !m_parked.empty(); }
    Request TakeParked() { return m_parked.extract(m_parked.begin()); }

private:
    Requests File(uint32_t count, const std::shared_ptr<CreateViewTask>& creation,
                  const std::shared_ptr<ResizeViewTask>& resize);

    ContextImpl& m_context;
    Map<uint32_t, CreateSurfaceContinuation> m_requests;
    Map<uint32_t, CreateSurfaceContinuation> m_parked;
    uint32_t m_nextId = 0;

    // The answers handed over, oldest first. Their requests stay filed until they are taken.
    CriticalSection m_handOverLock;
    CreateSurfaceContinuation* m_firstAnswered = nullptr;
    CreateSurfaceContinuation* m_lastAnswered = nullptr;
    std::atomic<bool> m_hasHandedOver = false;
};

template <class Work>
void PendingSurfaces::TakeHandedOver(Work take)
{
    CreateSurfaceContinuation* answered = nullptr;
    {
        const ScopedLock lock(m_handOverLock);
        answered = std::exchange(m_firstAnswered, nullptr);
        m_lastAnswered = nullptr;
        m_hasHandedOver.store(false, std::memory_order_relaxed);
    }

    // A request may end as it is taken, so its successor is read first.
    const ScopeExit putBack([&] {
        if (!answered)
            return;
        CreateSurfaceContinuation* last = answered;
        while (last->m_nextAnswered)
            last = last->m_nextAnswered;
        const ScopedLock lock(m_handOverLock);
        last->m_nextAnswered = std::exchange(m_firstAnswered, answered);
        m_lastAnswered = m_lastAnswered ? m_lastAnswered : last;
        m_hasHandedOver.store(true, std::memory_order_release);
    });
    while (answered)
    {
        CreateSurfaceContinuation& request = *answered;
        answered = std::exchange(request.m_nextAnswered, nullptr);
        take(request.GetId(), request.IsResize(), request.m_answer);
    }
}

} // namespace Nerovast::UI
