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
    const auto [first, second] = m_pendingSurfaces.File(
        view->params.GetSurfaceCount(),
        MakeShared<ResizeViewTask>(NEROVAST_TAG("ContextImpl"), ResizeViewTask{width, height, viewId, {}}));

    view->listener->CreateSurface(usesSharedMemory, width, height, first);
    NEROVAST_LOG(Debug, "Strating resize on view ", viewId, " to size ", width, "x", height);
    if (second && view->IsLive())
        view->listener->CreateSurface(usesSharedMemory, width, height, second);
    else if (second)
        m_pendingSurfaces.TakeResize(second->GetId());
}

void ContextImpl::ResumeViewResize(uint32_t continuationId, SurfaceHandle surface)
{
    const ScopedLock lock(m_lock);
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
        CompleteResize(*view, *task);
}

void ContextImpl::CompleteResize(ActiveParamsDx9& view, const ResizeViewTask& task)
{
    // Nothing of the view changes until all that can fail has succeeded.
    ViewParams& params = view.params;
    SurfacePair hostSurfaces;
    ScopeExit fail([&] {
        for (const uint32_t handle : hostSurfaces)
            view.CloseHostHandle(handle);
        task.answers.HandBack(view.listener, params.options.UsesSharedMemory);
        NEROVAST_LOG(Info, "View resize failed because no valid surface was provided by the client");
    });

    if (!task.answers.AreAllValid())
        return;
    for (uint32_t buffer = 0; buffer < params.GetSurfaceCount(); ++buffer)
    {
        hostSurfaces[buffer] = ShareWithHost(task.answers.Get()[buffer], params.options.UsesSharedMemory);
        if (hostSurfaces[buffer] == 0)
            return;
    }
    List<ActiveParamsBase::BuffersContainer> replaced{{params.hostSurfaces, params.clientSurfaces}};

    NEROVAST_LOG(Debug, "Sending resize command for view ", view.id, " with new size ", task.width, "x",
                 task.height);
    for (const uint32_t surface : task.answers.Get())
        NEROVAST_LOG(Debug, "Surface handle(primary) for resize: ", static_cast<int32_t>(surface));
    for (const uint32_t surface : hostSurfaces)
        NEROVAST_LOG(Debug, "Surface handle for resize: ", static_cast<int32_t>(surface));
    Post(MessageId::ResizeView, view.id, static_cast<int32_t>(task.width), static_cast<int32_t>(task.height),
         hostSurfaces);

    fail.Dismiss();
    view.releaseQueue.splice(view.releaseQueue.end(), replaced);
    view.buffersAreStale = true;
    params.clientSurfaces = task.answers.Get();
    params.hostSurfaces = hostSurfaces;
    params.options.Width = task.width;
    params.options.Height = task.height;
}

} // namespace Nerovast::UI
