// A resize needs new surfaces from the game. The old ones go back once the host has drawn into the new.
#include "ui/detail/ContextImpl.h"

namespace Nerovast::UI
{

void ContextImpl::ResizeView(uint32_t viewId, uint32_t width, uint32_t height)
{
    const ScopedLock lock(m_lock);
    const ViewRef view = FindLiveView(viewId);
    if (!view)
        return;

    const bool usesSharedMemory = view->params.options.UsesSharedMemory;
    auto task = MakeShared<ResizeViewTask>(NEROVAST_TAG("ContextImpl"));
    task->width = width;
    task->height = height;
    task->viewId = viewId;
    const auto requests = m_pendingSurfaces.File(view->params.GetSurfaceCount(), task);
    // Named, not bound: the lambdas below may not capture a structured binding in every compiler we check
    // with.
    PendingSurfaces::CreateSurfaceContinuation* const first = requests[0];
    PendingSurfaces::CreateSurfaceContinuation* const second = requests[1];

    // As for a creation, a raise at the first request refuses the second in the game's name.
    GameCalls game;
    game.Make([&] { view->listener->CreateSurface(usesSharedMemory, width, height, first); });
    NEROVAST_LOG(Debug, "Strating resize on view ", viewId, " to size ", width, "x", height);
    if (second && !view->IsLive())
        m_pendingSurfaces.TakeResize(second->GetId());
    else if (second && game.HasRaised())
        game.Make([&] { ResumeViewResize(second->GetId(), 0); });
    else if (second)
        game.Make([&] { view->listener->CreateSurface(usesSharedMemory, width, height, second); });
    game.Raise();
}

void ContextImpl::ResumeViewResize(uint32_t continuationId, SurfaceHandle surface)
{
    const ScopedLock lock(m_lock);
    InTurn([&] { AddResizeSurface(continuationId, surface); });
    GameCalls game;
    SettleSurfaces(game);
    game.Raise();
}

void ContextImpl::AddResizeSurface(uint32_t continuationId, SurfaceHandle surface)
{
    const auto task = m_pendingSurfaces.TakeResize(continuationId);
    if (!task)
    {
        NEROVAST_LOG(Error,
                     "Trying to resume view resize triggered by ready surface for non-registered view!");
        return;
    }

    const ViewRef view = FindLiveView(task->viewId);
    if (!view)
        return m_pendingSurfaces.Drop(*task);
    if (task->answers.Add(surface, view->params.GetSurfaceCount()))
        CompleteResize(view, *task);
}

void ContextImpl::CompleteResize(const ViewRef& view, ResizeViewTask& task)
{
    // Nothing of the view changes until all that can fail has succeeded. A failure calls the game only once
    // it settles: the surfaces wait in the view, which hands them back even if it goes first, and the failure
    // is logged after them.
    SurfacePair hostSurfaces;
    const auto fail = [&] {
        task.set.front() = {hostSurfaces, task.answers.GetArrived()};
        view->QueueUnused(task.set);
        m_hasUnusedSurfaces = true;
        ++m_unloggedResizeFailures;
    };
    try
    {
        if (task.answers.AreAllValid() && ShareWithHost(task.answers.Get(), hostSurfaces, view->params))
            return SwitchSurfaces(view, task, hostSurfaces);
    }
    catch (...)
    {
        fail();
        throw;
    }
    fail();
}

bool ContextImpl::ShareWithHost(const SurfacePair& surfaces, SurfacePair& inHost,
                                const ViewParams& params) const
{
    for (uint32_t buffer = 0; buffer < params.GetSurfaceCount(); ++buffer)
    {
        inHost[buffer] = ShareWithHost(surfaces[buffer], params.options.UsesSharedMemory);
        if (inHost[buffer] == 0)
            return false;
    }
    return true;
}

void ContextImpl::SwitchSurfaces(const ViewRef& ref, ResizeViewTask& task, const SurfacePair& hostSurfaces)
{
    ActiveParamsDx9& view = *ref;
    ViewParams& params = view.params;
    const uint32_t generation = view.surfaceGeneration + 1;

    NEROVAST_LOG(Debug, "Sending resize command for view ", view.id, " with new size ", task.width, "x",
                 task.height);
    for (const uint32_t surface : task.answers.Get())
        NEROVAST_LOG(Debug, "Surface handle(primary) for resize: ", static_cast<int32_t>(surface));
    for (const uint32_t surface : hostSurfaces)
        NEROVAST_LOG(Debug, "Surface handle for resize: ", static_cast<int32_t>(surface));

    // The host draws into the new surfaces from when it reads this, so the frames taken until it has gone out
    // are in the old ones. A view destroyed meanwhile is not resized at all: its handles are closed by then.
    if (!view.isEnding)
        PostAbout(ref, [this, viewId = view.id, generation, width = static_cast<int32_t>(task.width),
                        height = static_cast<int32_t>(task.height), hostSurfaces](ActiveParamsDx9& sent) {
            sent.KeepSignalledFrames();
            m_rpc->Call(MessageId::ResizeView, viewId, width, height, hostSurfaces);
            sent.hostGeneration = generation;
        });

    task.set.front() = {params.hostSurfaces, params.clientSurfaces, params.options.Width,
                        params.options.Height, view.surfaceGeneration};
    view.releaseQueue.splice(view.releaseQueue.end(), task.set);
    view.surfaceGeneration = generation;
    params.clientSurfaces = task.answers.Get();
    params.hostSurfaces = hostSurfaces;
    params.options.Width = task.width;
    params.options.Height = task.height;
}

} // namespace Nerovast::UI
