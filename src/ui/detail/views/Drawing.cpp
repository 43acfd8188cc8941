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

void ShowFrame(ActiveParamsDx9& view, uint32_t buffer, const ActiveParamsBase::BuffersContainer& drawn,
               const FrameFaults& faults)
{
    // Also when the game raises: a buffer that the host never got back would freeze the view.
    const ScopeExit giveBack([&] {
        if (view.IsLive())
            view.lockEvents[buffer].Set();
    });

    // Copies, because the game may resize the view when it hears of a fault.
    const uint32_t surface = drawn.clientSurfaces[buffer];
    const bool usesSharedMemory = view.params.options.UsesSharedMemory;
    ReportFaults(view, faults);
    if (!view.IsLive())
        return;

    ++view.frameCounter;
    view.listener->OnDraw(Widen(surface), usesSharedMemory, drawn.width, drawn.height);
    NEROVAST_LOG(Trace, "OnDraw called on view ", view.id, " for handle ", static_cast<int32_t>(surface),
                 " buffer id ", buffer);
}

/// The renderer works on the surfaces of the view. For a frame in a set that a resize has replaced, those are
/// the replaced ones while it works.
class [[nodiscard]] DrawnSurfaces : Pinned
{
public:
    DrawnSurfaces(ActiveParamsDx9& view, const ActiveParamsBase::BuffersContainer& drawn)
        : m_params(view.params), m_current(Swap(m_params, drawn))
    {
    }
    ~DrawnSurfaces() { Swap(m_params, m_current); }

private:
    static ActiveParamsBase::BuffersContainer Swap(ViewParams& params,
                                                   const ActiveParamsBase::BuffersContainer& with)
    {
        ViewOptions& options = params.options;
        return {std::exchange(params.hostSurfaces, with.hostSurfaces),
                std::exchange(params.clientSurfaces, with.clientSurfaces),
                std::exchange(options.Width, with.width), std::exchange(options.Height, with.height),
                with.generation};
    }

    ViewParams& m_params;
    const ActiveParamsBase::BuffersContainer m_current;
};

} // namespace

void ContextImpl::DrawViews()
{
    const ScopedLock lock(m_lock);
    SettleSurfaces();
    SignalPoll signals;
    for (auto entry = m_views.begin(); entry != m_views.end();)
    {
        if (const auto frame = IsDrawnEachFrame(*entry->second) ? TakeDueFrame(entry, signals) : std::nullopt)
        {
            // The game may destroy any view in its OnDraw(), so the walk finds its place again afterwards,
            // and polls again what it had polled ahead.
            const ViewRef view = entry->second;
            signals.Forget();
            DrawView(*view, frame->buffer, frame->generation);
            entry = m_views.upper_bound(view->id);
        }
        else
            ++entry;
    }
}

// The view's signals are polled together with those of the views after it, unless it must wait alone.
auto ContextImpl::TakeDueFrame(Map<uint32_t, ViewRef>::const_iterator entry, SignalPoll& signals) const
    -> std::optional<Frame>
{
    ActiveParamsDx9& view = *entry->second;
    if (!signals.Covers(view.id))
        signals.Poll(entry, m_views.end());
    if (!signals.Covers(view.id))
        return TakeFrame(view);

    // The views polled before it had no frame, so nothing has been sent since the poll took its signal.
    const auto buffer = signals.TakenFrom(view.id);
    return buffer ? std::optional(Frame{*buffer, view.hostGeneration}) : std::nullopt;
}

// Takes the host's signal, and returns the buffer that it is for. Waits only for an on-demand view. The frame
// is in the set that the host had been sent by then: nothing is sent on this thread in the meantime.
auto ContextImpl::TakeFrame(ActiveParamsDx9& view) const -> std::optional<Frame>
{
    DWORD result = WAIT_OBJECT_0;
    uint32_t generation = view.hostGeneration;
    if (!view.params.options.IsOnDemand)
    {
        // A frame that was signalled already when a resize left is older than any signalled since.
        if (const auto kept = view.TakeKeptFrame())
            return Frame{kept->first, kept->second};
        const HANDLE signals[] = {view.signalEvents[0].GetHandle(), view.signalEvents[1].GetHandle()};
        result = WaitForMultipleObjects(2, signals, FALSE, 0);
    }
    else if (view.frameReady)
        generation = view.readyGeneration;
    else
        result = view.signalEvents[0].WaitWhileRunning(view.hostProcess, INFINITE);

    if (result == WAIT_FAILED)
        NEROVAST_LOG(Warning, "Wait for draw signal failed");
    const uint32_t buffer = result - WAIT_OBJECT_0;
    return buffer < view.buffers.size() ? std::optional(Frame{buffer, generation}) : std::nullopt;
}

void ContextImpl::DrawView(ActiveParamsDx9& view, uint32_t buffer, uint32_t generation)
{
    const auto set = view.GetSurfaceSet(generation);
    if (!set)
    {
        // A newer frame was shown, and its set went back: showing this one now would step back in time.
        view.lockEvents[buffer].Set();
        return;
    }

    const ScopedFlag drawing(view.isDrawing);
    const ActiveParamsBase::BuffersContainer& drawn = *set;
    if (view.buffersGeneration != drawn.generation)
    {
        view.ResetBuffers();
        view.buffersGeneration = drawn.generation;
    }

    FrameFaults faults;
    {
        const RendererLock renderer(m_renderer);
        const DrawnSurfaces surfaces(view, drawn);
        renderer->ComposeChildren(buffer, view, faults);
        if (!view.IsClickThroughDisabled())
            renderer->UpdateClickThrough(buffer, view, faults);
        if (!view.params.options.UsesSharedMemory)
            renderer->Flush();
    }

    // Once a frame of a set is shown, the host has done with every older one.
    ShowFrame(view, buffer, drawn, faults);
    GameCalls game;
    view.ReleaseQueuedSurfaces(drawn.generation, game);
    game.Raise();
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
        m_rpc->Call(MessageId::RequestFrame, viewId, time);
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

        if (!view.frameReady && view.signalEvents[0].TryWait() == WaitResult::Signalled)
        {
            view.frameReady = true;
            view.readyGeneration = view.hostGeneration;
        }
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
    SettleSurfaces();
    return WithView<std::optional<ViewStatus>>(viewId, [&](ActiveParamsDx9& view) {
        // From inside its own OnDraw() this would wait for a frame that nobody has asked for.
        if (!view.frameRequested || view.isDrawing || !view.IsLive())
            return ViewStatus::NotPossible;

        const ScopeExit endRequest([&] { view.frameRequested = view.frameReady = false; });
        const auto frame = TakeFrame(view);
        if (!frame)
            return ViewStatus::NotPossible;
        DrawView(view, frame->buffer, frame->generation);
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
