/*
 * Keeps the surface requests that the game has yet to answer, each under its own number, and
 * gathers the one or two answers of a task. File() enters the requests, and the game is given
 * pointers to them. An answer arrives through Signal(), or waits in the list that HandOver()
 * builds until TakeHandedOver() passes it on by number. A request stays filed after its task is
 * dropped, so the game's pointer to it still holds.
 */
#include "ui/detail/views/PendingSurfaces.h"

#include "ui/detail/ContextImpl.h"

#include <algorithm>

namespace Nerovast::UI
{

bool SurfaceAnswers::Add(SurfaceHandle surface, uint32_t expected)
{
    // INVALID_HANDLE_VALUE counts as a refusal too. Duplicated, it would hand the host the game's process.
    const auto kept = static_cast<uint32_t>(surface);
    // A refusal is stored as a nonzero mark, so it fills its buffer just as a surface does. With
    // two expected, a refusal goes to buffer 0 and 1 >= 2 is false; the next answer finds that
    // buffer taken, goes to 1, and 2 >= 2 is true.
    const uint32_t buffer = m_surfaces[0] == Awaited ? 0 : 1;
    m_surfaces[buffer] = kept != 0 ? kept : Refused;
    return buffer + 1 >= expected;
}

SurfacePair SurfaceAnswers::GetArrived() const
{
    SurfacePair arrived;
    std::ranges::replace_copy(m_surfaces, arrived.begin(), Refused, Awaited);
    return arrived;
}

void SurfaceAnswers::HandBack(const ListenerHolder& listener, bool usesSharedMemory, GameCalls& game)
{
    for (uint32_t& answer : m_surfaces)
    {
        const uint32_t surface = std::exchange(answer, Refused);
        if (listener && surface != Awaited && surface != Refused)
            game.Make([&] { listener->DestroySurface(Widen(surface), usesSharedMemory); });
    }
}

PendingSurfaces::CreateSurfaceContinuation::CreateSurfaceContinuation(
    ContextImpl& context, uint32_t id, std::shared_ptr<CreateViewTask> creation,
    std::shared_ptr<ResizeViewTask> resize)
    : m_context(context), m_id(id), m_isResize(resize != nullptr), m_creation(std::move(creation)),
      m_resize(std::move(resize))
{
}

// Either way ends this object, perhaps before the call returns.
void PendingSurfaces::CreateSurfaceContinuation::Signal(SurfaceHandle surface)
{
    m_context.AnswerSurface(*this, surface);
}

PendingSurfaces::Requests PendingSurfaces::File(uint32_t count,
                                                const std::shared_ptr<CreateViewTask>& creation,
                                                const std::shared_ptr<ResizeViewTask>& resize)
{
    decltype(m_requests) filed;
    Requests requests{};
    for (uint32_t i = 0; i < count; ++i, ++m_nextId)
        requests[i] = &filed.try_emplace(m_nextId, m_context, m_nextId, creation, resize).first->second;
    // Merging moves the map's nodes without allocating or relocating them, so the pointers in
    // `requests` stay good. A raise before this line destroys only `filed`.
    m_requests.merge(filed);
    return requests;
}

std::shared_ptr<ResizeViewTask> PendingSurfaces::TakeResize(uint32_t id)
{
    const auto request = m_requests.extract(id);
    return request ? request.mapped().m_resize : nullptr;
}

void PendingSurfaces::Drop(const ResizeViewTask& task)
{
    for (auto& [id, request] : m_requests)
    {
        if (request.m_resize.get() == &task)
            request.m_resize.reset();
    }
}

void PendingSurfaces::DeleteCreateViewTasks(GameCalls& game)
{
    // A released listener may answer requests: find the next one afresh each time. A task that waits for two
    // surfaces is met twice, and its listener is gone the second time.
    for (auto* requests : {&m_requests, &m_parked})
    {
        for (auto request = requests->begin(); request != requests->end();)
        {
            const uint32_t id = request->first;
            // Cleared before the release, so an answer given from inside that call finds no
            // creation here, while `task` keeps the listener's holder alive.
            if (const auto task = std::exchange(request->second.m_creation, nullptr))
                ReleaseListener(task->listener, game);
            request = requests->upper_bound(id);
        }
    }
}

bool PendingSurfaces::HandOver(CreateSurfaceContinuation& request, SurfaceHandle surface)
{
    // Written before the request joins the list: another thread may take the list as soon as the
    // lock is free.
    request.m_answer = surface;
    const ScopedLock lock(m_handOverLock);
    const bool isFirst = m_firstAnswered == nullptr;
    (isFirst ? m_firstAnswered : m_lastAnswered->m_nextAnswered) = &request;
    m_lastAnswered = &request;
    m_hasHandedOver.store(true, std::memory_order_release);
    return isFirst;
}

} // namespace Nerovast::UI
