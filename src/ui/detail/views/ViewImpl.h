/*
 * Implements both public view interfaces with one class template, which reaches the host through
 * Send and the context through Ask; both put the view id before the other arguments. The object
 * itself remembers little more than the state of its mouse query, while sizes, paths and the
 * text-entry mode are asked of the context anew. After orphaning, m_context is null: Send drops
 * its message silently, and Ask logs an error and returns an empty result, which callers turn into
 * false, null, -1, UINT32_MAX or NotPossible. A mouse query runs in a fixed order: issue, poll the
 * status, fetch, then read.
 */
#pragma once

#include "ui/detail/ContextImpl.h"

#include <cfloat>
#include <cmath>
#include <span>

namespace Nerovast::UI
{

/// The operations of View, for plain and browser views alike. Each is a message to the host, a question to
/// the context, or both. Where one can lead to a callback, that comes last: the game may destroy this there.
template <class Interface>
class BasicView : public Interface, public ViewHandle
{
public:
    using ViewHandle::ViewHandle;

    // A ViewHandle is not itself a View, so code that holds handles gets the game's side of the
    // object here. ViewHandle::From goes the opposite way.
    View& AsView() override { return *this; }

    ViewContext* GetContext() const override { return m_context ? &m_context->GetOwner() : nullptr; }
    // ViewHandle::From chooses its static_cast by this answer, so it must agree with the concrete
    // class: BrowserViewImpl for BrowserView, ViewImpl for View.
    bool IsBrowserView() const override { return std::is_same_v<Interface, BrowserView>; }
    // The reference points into this object and dies with it. The id itself stays valid after
    // orphaning.
    const uint32_t& GetId() const override { return m_viewId; }
    // Close removes the owning entry from the list of handles, which frees this object, so nothing
    // here may be touched after it.
    void Destroy() override { Close(); }

    // Input

    void MouseEvent(const MouseEventData& event) override
    {
        // The stamp is the time of sending, not one carried by the event. A counter of 1500 ms
        // goes out as 1.5.
        Send(MessageId::MouseEvent, event, GetTimeStamp());
    }
    void KeyEvent(const KeyEventData& event) override { Send(MessageId::KeyEvent, event, GetTimeStamp()); }

    void TouchEvent(const TouchEventData* events, uint32_t count) override
    {
        // The span merely borrows the game's array, so `events` must hold `count` entries until
        // Send returns.
        Send(MessageId::TouchEvent, std::span(events, count), GetTimeStamp());
    }

    void SetTextEntryMode(bool on) override
    {
        // Repeating the present mode costs no message. An orphaned view counts as being out of
        // text entry, so switching it off ends here as well.
        if (on == IsTextEntryMode())
            return;
        // The host is told while this object is certainly alive; the context's step comes last
        // because the game may destroy the view in a callback.
        Send(MessageId::SetTextEntryMode, on);
        Ask(&ContextImpl::SetTextEntryMode, on);
    }

    bool IsTextEntryMode() const override { return Ask(&ContextImpl::IsTextEntryMode); }

    bool UpdateTextEntry(const wchar_t* text, uint32_t a, uint32_t b, uint32_t c) override
    {
        // The host expects a count of 4, although five values follow.
        return SendTextEntry(MessageId::UpdateTextEntry, 4, text, a, b, c);
    }

    bool CommitTextEntry(const wchar_t* text) override
    {
        // Two values follow the count: the view id and the text.
        return SendTextEntry(MessageId::CommitTextEntry, 2, text);
    }
    // The view id is the one value that follows.
    bool CancelTextEntry() override { return SendTextEntry(MessageId::CancelTextEntry, 1); }

    // Size and kind

    uint32_t GetWidth() const override { return Ask(&ContextImpl::GetViewWidth).value_or(UINT32_MAX); }
    // UINT32_MAX rather than 0 marks a missing answer, so that it can't be mistaken for an empty
    // view.
    uint32_t GetHeight() const override { return Ask(&ContextImpl::GetViewHeight).value_or(UINT32_MAX); }
    void Resize(uint32_t width, uint32_t height) override { Ask(&ContextImpl::ResizeView, width, height); }
    bool IsOnDemand() const override { return Ask(&ContextImpl::IsOnDemand); }
    bool UsesSharedMemory() const override { return Ask(&ContextImpl::UsesSharedMemory); }
    bool IsTransparent() const override { return Ask(&ContextImpl::IsTransparent); }
    bool SupportsClickThrough() const override { return Ask(&ContextImpl::SupportsClickThrough); }

    // Frames

    void SetTargetFrameRate(int32_t rate) override
    {
        Ask(&ContextImpl::SetTargetFrameRate, rate);
        Send(MessageId::SetTargetFrameRate, rate);
    }

    int32_t GetTargetFrameRate() const override { return Ask(&ContextImpl::GetTargetFrameRate).value_or(-1); }
    ViewStatus RequestFrameAt(double time) override { return Try(&ContextImpl::RequestFrameAt, time); }
    ViewStatus RequestFrame() override { return RequestFrameAt(-1.0); }
    ViewStatus IsRequestedFrameReady() override { return Try(&ContextImpl::IsRequestedFrameReady); }
    ViewStatus DrawRequestedFrame() override { return Try(&ContextImpl::DrawRequestedFrame); }
    ViewStatus RenderRequestedFrame() override { return Try(&ContextImpl::RenderRequestedFrame); }

    // Click-through

    void IssueMouseOnViewQuery(float x, float y) override
    {
        // Both answers are false without a context, so an orphaned view leaves here and the
        // questions below have a context to go to.
        if (!IsTransparent() || !SupportsClickThrough())
            return;

        // A cursor that rests on an unchanged page costs no query. NaN is no move, but every point is a move
        // away from a remembered NaN, which would otherwise hide the cursor until the next frame.
        const auto moved = [](float from, float to) {
            return std::isnan(from) || std::abs(from - to) > FLT_EPSILON;
        };
        // The same point on a newer frame may have another alpha, so a changed counter calls for a
        // new query even if the cursor rests.
        const uint32_t frame = Ask(&ContextImpl::GetFrameCounter);
        // Set before the early return, so that a skipped query still goes through the usual poll
        // and fetch. The renderer leaves the result alone when it has nothing pending, and the
        // previous answer in m_mouseOnView then stands.
        m_queryInFlight = true;
        if (!moved(m_lastQueryX, x) && !moved(m_lastQueryY, y) && frame == m_lastQueryFrame)
            return;

        // Replaces the assumption above with the context's word: if it issued nothing, the status
        // becomes NotPossible.
        m_queryInFlight = Ask(&ContextImpl::IssueClickThroughQuery, x, y);
        m_lastQueryFrame = frame;
        m_lastQueryX = x;
        m_lastQueryY = y;
    }

    ViewStatus GetMouseOnViewQueryStatus() const override
    {
        // After a fetch the answer is NotPossible until the next query is issued, whatever the
        // context might still report.
        return m_queryInFlight ? Try(&ContextImpl::GetClickThroughQueryStatus) : ViewStatus::NotPossible;
    }

    void FetchMouseOnViewQueryResult() override
    {
        // The context gets the address of the member, not a copy, so an answer that isn't written
        // leaves the former one in place.
        Ask(&ContextImpl::GetClickThroughResult, &m_mouseOnView);
        m_queryInFlight = false;
    }

    bool IsMouseOnView() const override
    {
        // Reading early is allowed and gives the answer of the last fetch; the warning just tells
        // the game that it is old.
        if (m_queryInFlight)
            NEROVAST_LOG(Warning,
                         "Trying to check mouse on view while a query is in flight! Data is not up to date!");
        return m_mouseOnView;
    }

    void SetClickThroughAlphaThreshold(float threshold) override
    {
        Ask(&ContextImpl::SetClickThroughAlphaThreshold, threshold);
    }

    float GetClickThroughAlphaThreshold() const override
    {
        return Ask(&ContextImpl::GetClickThroughAlphaThreshold).value_or(-1.0f);
    }

    // Pages

    void Load(const wchar_t* path) override
    {
        // Copied first: to reload, a game passes one of the very paths that are about to be replaced.
        const WString copy = OrEmpty(path);
        // Works on the local copy, as does the message below, so replacing the context's stored
        // paths can't invalidate either argument.
        Ask(&ContextImpl::LoadPath, copy.c_str());
        Send(MessageId::LoadPath, copy);
    }

    const wchar_t* GetCurrentPath() const override { return Ask(&ContextImpl::GetCurrentPath); }
    const wchar_t* GetRequestedPath() const override { return Ask(&ContextImpl::GetRequestedPath); }
    const wchar_t* GetLoadedPath() const override { return Ask(&ContextImpl::GetLoadedPath); }
    const wchar_t* GetFailedPath() const override { return Ask(&ContextImpl::GetFailedPath); }

    // Script

    IEventHandler* RegisterEventHandler(const char* name, IEventHandler* handler) override
    {
        // Ownership is taken before anything can fail: on a missing name or binder the handler is
        // deleted, and the null result tells the game not to use its pointer again.
        std::unique_ptr<IEventHandler> owned(handler);
        const auto binder = GetBinderFor(name, handler);
        if (!binder)
            return nullptr;
        binder->RegisterEventHandler(name, std::move(owned));
        // A borrowed pointer by now, since the binder has the ownership. The game keeps it as the
        // key for UnregisterEventHandler.
        return handler;
    }

    IEventHandler* RegisterCallHandler(const char* name, IEventHandler* handler) override
    {
        std::unique_ptr<IEventHandler> owned(handler);
        const auto binder = GetBinderFor(name, handler);
        // Unlike event registration, this one can be refused by the handlers themselves, and the
        // game then gets null too.
        return binder && binder->GetHandlers().RegisterCallHandler(name, std::move(owned)) ? handler
                                                                                           : nullptr;
    }

    void UnregisterEventHandler(IEventHandler* handler) override
    {
        if (const auto binder = GetBinder())
            binder->UnregisterEventHandler(handler);
    }

    void UnregisterCallHandler(IEventHandler* handler) override
    {
        if (const auto binder = GetBinder())
            binder->GetHandlers().UnregisterCallHandler(handler);
    }

    void RemoveAllHandlersOf(void* owner) override
    {
        if (const auto binder = GetBinder())
            binder->RemoveAllHandlersOf(owner);
    }

    void SetScriptError(uint32_t code, const char* message) override
    {
        if (const auto binder = GetBinder())
            binder->AddError(code, OrEmpty(message));
    }

    void TriggerEvent(const char* name) override
    {
        // Uses FindBinder, so a view without a binder ignores the event with no assertion. The
        // local shared_ptr keeps the binder alive even if a listener destroys the view during the
        // call.
        if (const auto binder = FindBinder())
            binder->TriggerEvent(name);
    }

    // Pictures and sound

    ImageData* CreateImageData(const char* name, uint32_t width, uint32_t height, const void* pixels,
                               bool flipY) override
    {
        return Ask(&ContextImpl::CreateImageData, name, width, height, pixels, flipY);
    }

    int32_t GetAudioData(int32_t streamId, void* buffer, int32_t size, int32_t timeoutMs) override
    {
        return Ask(&ContextImpl::GetAudioData, streamId, buffer, size, timeoutMs).value_or(-1);
    }

    void SetMasterVolume(double volume) override
    {
        // Both ends are allowed, so 0.0 and 1.0 pass and 1.01 does not. NaN fails both comparisons
        // and is logged rather than sent.
        if (volume >= 0.0 && volume <= 1.0)
            Send(MessageId::SetMasterVolume, volume);
        else
            NEROVAST_LOG(Error, "Got invalid value for master volume: ", volume);
    }

    // What only the host knows the meaning of

    void SendCommand2() override { Send(MessageId::ViewCommand2); }
    void SendCommand3() override { Send(MessageId::ViewCommand3); }
    void SendCommand7() override { Send(MessageId::ViewCommand7); }
    void SendCommand10() override { Send(MessageId::ViewCommand10); }
    void SetFlag12(bool value) override { Send(MessageId::ViewFlag12, value); }
    void SetFlag27(bool value) override { Send(MessageId::ViewFlag27, value); }
    void SendText64(const wchar_t* text) override { Send(MessageId::ViewText64, text); }
    void SetValue94(double value) override { Send(MessageId::SetValue94, value); }
    void AnswerRequest48(bool value, const char* text) override
    {
        Send(MessageId::Request48Answer, value, text);
    }

    void AnswerRequest50(const wchar_t* first, const wchar_t* second, bool value) override
    {
        Send(MessageId::Request50Answer, first, second, value);
    }

    void SendText37(const char* text) override
    {
        // The null test must come first, as the second one reads the text.
        if (text && *text)
            Send(MessageId::ViewText37, text);
    }

protected:
    /// Every message about a view starts with its id.
    template <class... Arguments>
    void Send(MessageId id, const Arguments&... arguments) const
    {
        if (m_context)
            m_context->GetRPC().Call(id, m_viewId, arguments...);
    }

private:
    /// Calls an operation of the context for this view. Without a context, answers as for a view that is
    /// gone.
    template <class Result, class... Parameters, class... Arguments>
    Result Ask(Result (ContextImpl::*operation)(uint32_t, Parameters...), Arguments... arguments) const
    {
        // Parameters and Arguments are deduced apart, so an argument may convert to what the
        // operation takes. The pointer type matches non-const members of ContextImpl; a const one
        // would not compile here.
        if (m_context)
            return (m_context->*operation)(m_viewId, arguments...);
        ReportAbsentView(m_viewId);
        // Gives false for bool, null for a pointer and an empty optional otherwise, on which the
        // callers' value_or relies. It also compiles for void.
        return Result();
    }

    template <class Operation, class... Arguments>
    ViewStatus Try(Operation operation, Arguments... arguments) const
    {
        // An empty answer means either that there is no context or that the context had none to
        // give; the game sees NotPossible for both.
        return Ask(operation, arguments...).value_or(ViewStatus::NotPossible);
    }

    template <class... Arguments>
    bool SendTextEntry(MessageId id, uint64_t count, const Arguments&... arguments) const
    {
        // Also guards the next statement: the mode can be true only when Ask found a context, so
        // m_context needs no test of its own.
        if (!IsTextEntryMode())
            return false;
        m_context->GetRPC().CallWithCount(id, count, m_viewId, arguments...);
        return true;
    }

    std::shared_ptr<ViewBinder> GetBinder() const
    {
        // Empty both for an orphaned handle and when the context has no binder for this id, so
        // callers must test the result.
        auto binder = FindBinder();
        if (!binder)
            ReportAssertion("This view doesn't support binding yet", "ViewImpl Id ", m_viewId);
        return binder;
    }

    std::shared_ptr<ViewBinder> GetBinderFor(const char* name, const IEventHandler* handler) const
    {
        if (name && handler)
            return GetBinder();
        NEROVAST_LOG(Error, "Cannot register a script handler without a name or without a handler");
        return nullptr;
    }

    /// Seconds since the system started. Signed, as the host expects: it turns negative after 24.9 days.
    static double GetTimeStamp() { return static_cast<int32_t>(GetMilliseconds()) / 1000.0; }

    // Coordinates are fractions of the view's size, so -1 lies outside it and the first query for
    // a point inside counts as a move.
    float m_lastQueryX = -1.0f;
    float m_lastQueryY = -1.0f;
    uint32_t m_lastQueryFrame = 0;
    bool m_mouseOnView = false;
    // True from issuing to fetching. It decides whether the status is asked for at all and whether
    // IsMouseOnView warns.
    bool m_queryInFlight = false;
};

// Adds nothing to the template; it fixes the interface and gives ViewHandle::From a concrete type
// to cast to.
class ViewImpl final : public BasicView<View>
{
public:
    using BasicView::BasicView;
};

class BrowserViewImpl final : public BasicView<BrowserView>
{
public:
    using BasicView::BasicView;

    void SendCommand52() override { Send(MessageId::BrowserCommand52); }
    void SendCommand53() override { Send(MessageId::BrowserCommand53); }
    void SendCommand54() override { Send(MessageId::BrowserCommand54); }
};

} // namespace Nerovast::UI
