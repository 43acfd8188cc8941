// From the host's signal to the game's OnDraw(), and the click-through queries about what was drawn.
#include "ui/detail/ContextImpl.h"

namespace Nerovast::UI
{
namespace
{

void ReportFaults(const ActiveParamsDx9& view, const FrameFaults& faults)
{
    for (uint32_t i = 0; i < faults.failedCompositions && view.IsLive(); ++i)
        view.listener->OnError({ErrorInfo::RenderingFailed, "Failed child composition in view"});
    if (faults.clickThroughFailed && view.IsLive())
        view.listener->OnError({ErrorInfo::RendererUnavailable, "Click-through update failed"});
}

void ShowFrame(ActiveParamsDx9& view, uint32_t buffer, const FrameFaults& faults)
{
    // Also when the game raises: a buffer that the host never got back would freeze the view.
    const ScopeExit giveBack([&] {
        if (view.IsLive())
            view.lockEvents[buffer].Set();
    });

    // Copies, because the game may resize the view when it hears of a fault.
    const uint32_t surface = view.params.clientSurfaces[buffer];
    const ViewOptions options = view.params.options;
    ReportFaults(view, faults);
    if (!view.IsLive())
        return;

    ++view.frameCounter;
    view.listener->OnDraw(Widen(surface), options.UsesSharedMemory, options.Width, options.Height);
    NEROVAST_LOG(Trace, "OnDraw called on view ", view.id, " for handle ", static_cast<int32_t>(surface),
                 " buffer id ", buffer);
}

} // namespace

void ContextImpl::DrawViews()
{
    const ScopedLock lock(m_lock);
    for (auto entry = m_views.begin(); entry != m_views.end();)
    {
        const ActiveParamsDx9& candidate = *entry->second;
        const bool isDue = !candidate.params.options.IsOnDemand && !candidate.isDrawing && candidate.IsLive();
        if (const auto buffer = isDue ? TakeFrame(candidate) : std::nullopt)
        {
            // The game may destroy any view in its OnDraw(), so the walk finds its place again afterwards.
            const ViewRef view = entry->second;
            DrawView(*view, *buffer);
            entry = m_views.upper_bound(view->id);
        }
        else
            ++entry;
    }
}

// Takes the host's signal, and returns the buffer that it is for. Waits only for an on-demand view.
std::optional<uint32_t> ContextImpl::TakeFrame(const ActiveParamsDx9& view) const
{
    DWORD result = WAIT_OBJECT_0;
    if (!view.params.options.IsOnDemand)
    {
        const HANDLE signals[] = {view.signalEvents[0].GetHandle(), view.signalEvents[1].GetHandle()};
        result = WaitForMultipleObjects(2, signals, FALSE, 0);
    }
    else if (!view.frameReady)
        result = view.signalEvents[0].WaitWhileRunning(view.hostProcess, INFINITE);

    if (result == WAIT_FAILED)
        NEROVAST_LOG(Warning, "Wait for draw signal failed");
    const uint32_t buffer = result - WAIT_OBJECT_0;
    return buffer < view.buffers.size() ? std::optional(buffer) : std::nullopt;
}

void ContextImpl::DrawView(ActiveParamsDx9& view, uint32_t buffer)
{
    const ScopedFlag drawing(view.isDrawing);
    if (view.buffersAreStale)
    {
        // This frame retires the old surfaces, so the host must have been told of the new ones by then.
        m_rpc->RunQueuedCalls();
        view.ResetBuffers();
    }

    FrameFaults faults;
    {
        const RendererLock renderer(m_renderer);
        renderer->ComposeChildren(buffer, view, faults);
        if (!view.IsClickThroughDisabled())
            renderer->UpdateClickThrough(buffer, view, faults);
        if (!view.params.options.UsesSharedMemory)
            renderer->Flush();
    }

    const uint32_t surface = view.params.clientSurfaces[buffer];
    ShowFrame(view, buffer, faults);
    view.ReleaseQueuedSurfaces(&surface);
}

std::optional<ViewStatus> ContextImpl::RequestFrameAt(uint32_t viewId, double time)
{
    return WithView<std::optional<ViewStatus>>(viewId, [&](ActiveParamsDx9& view) {
        NEROVAST_LOG(Trace, "Requesting frame for view ", viewId);
        const ViewOptions& options = view.params.options;
        if ((options.RequiresFrameTime && time < 0) || !options.IsOnDemand)
            return ViewStatus::NotPossible;
        if (view.frameRequested)
            return ViewStatus::AlreadyRequested;

        if (time < 0)
            time =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_frameClockStart).count();
        SendInOrder(MessageId::RequestFrame, viewId, time);
        view.frameRequested = true;
        return ViewStatus::Done;
    });
}

std::optional<ViewStatus> ContextImpl::IsRequestedFrameReady(uint32_t viewId)
{
    return WithView<std::optional<ViewStatus>>(viewId, [](ActiveParamsDx9& view) {
        if (!view.params.options.IsOnDemand)
            return ViewStatus::NotPossible;
        if (!view.frameRequested)
            return ViewStatus::NothingRequested;

        view.frameReady = view.frameReady || view.signalEvents[0].TryWait() == WaitResult::Signalled;
        return view.frameReady ? ViewStatus::Done : ViewStatus::NotReady;
    });
}

std::optional<ViewStatus> ContextImpl::RenderRequestedFrame(uint32_t viewId)
{
    return WithView<std::optional<ViewStatus>>(viewId, [&](ActiveParamsDx9& view) {
        if (!view.frameRequested)
            return ViewStatus::NotPossible;
        m_rpc->Call(MessageId::RenderRequestedFrame, viewId);
        m_inProcessHost.RunGPU();
        return ViewStatus::Done;
    });
}

std::optional<ViewStatus> ContextImpl::DrawRequestedFrame(uint32_t viewId)
{
    return WithView<std::optional<ViewStatus>>(viewId, [&](ActiveParamsDx9& view) {
        // From inside its own OnDraw() this would wait for a frame that nobody has asked for.
        if (!view.frameRequested || view.isDrawing || !view.IsLive())
            return ViewStatus::NotPossible;

        const ScopeExit endRequest([&] { view.frameRequested = view.frameReady = false; });
        const auto buffer = TakeFrame(view);
        if (!buffer)
            return ViewStatus::NotPossible;
        DrawView(view, *buffer);
        return ViewStatus::Done;
    });
}

uint32_t ContextImpl::GetFrameCounter(uint32_t viewId)
{
    return WithView<uint32_t>(viewId, [](ActiveParamsDx9& view) { return view.frameCounter; });
}

bool ContextImpl::IssueClickThroughQuery(uint32_t viewId, float x, float y)
{
    return WithView<bool>(viewId, [&](ActiveParamsDx9& view) {
        if (view.IsClickThroughDisabled())
            return false;
        RendererLock(m_renderer)->IssueClickThroughQuery(view, x, y);
        return true;
    });
}

std::optional<ViewStatus> ContextImpl::GetClickThroughQueryStatus(uint32_t viewId)
{
    return WithView<std::optional<ViewStatus>>(viewId, [&](ActiveParamsDx9& view) {
        return RendererLock(m_renderer)->GetClickThroughQueryStatus(view);
    });
}

void ContextImpl::GetClickThroughResult(uint32_t viewId, bool* hit)
{
    WithView(viewId,
             [&](ActiveParamsDx9& view) { RendererUseScope(m_renderer)->GetClickThroughResult(view, hit); });
}

} // namespace Nerovast::UI
