#pragma once

#include <Nerovast/Input.h>

namespace Nerovast::UI
{

class IEventHandler;
class ViewContext;

enum class ViewStatus : int32_t
{
    Done = 0,
    NotPossible = 6, ///< The view is gone, is not on-demand, or has no such request or query.
    AlreadyRequested = 7,
    NotReady = 8,
    NothingRequested = 9,
    Pending = 11,
};

/// A picture of the game's that the page's script can draw. It ends with its view at the latest.
class ImageData
{
protected:
    virtual ~ImageData() = default;

public:
    /// Replaces the pixels with as many new ones. Waits up to a second while the host is reading them.
    virtual void Update(const void* pixels, bool flipY) = 0;
    virtual void Release() = 0;
};

/// One page. The handle stays usable until Destroy(), even after its context has been uninitialised: it
/// then sends nothing, and answers with all bits set, -1, false, null or NotPossible.
class View
{
public:
    /// Null once the context has been uninitialised.
    virtual ViewContext* GetContext() const = 0;

    /// Whether this is a BrowserView.
    virtual bool IsBrowserView() const = 0;

    /// Closes the page and frees the handle. The listener gets its surfaces back, and then Release().
    virtual void Destroy() = 0;

    virtual void SendCommand2() = 0;
    virtual void SendCommand3() = 0;
    virtual void MouseEvent(const MouseEventData& event) = 0;
    virtual void KeyEvent(const KeyEventData& event) = 0;
    virtual void TouchEvent(const TouchEventData* events, uint32_t count) = 0;
    virtual void SendCommand7() = 0;

    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;

    /// Asks the listener for new surfaces, and takes the new size once it has them. The old ones go back
    /// after the first frame in the new ones.
    virtual void Resize(uint32_t width, uint32_t height) = 0;

    // Click-through: is the page opaque under the cursor? Issue a query, poll until Done, fetch, then read.

    /// `x` and `y` are fractions of the size, from 0 to below 1. The same point on the same frame is free.
    virtual void IssueMouseOnViewQuery(float x, float y) = 0;
    virtual ViewStatus GetMouseOnViewQueryStatus() const = 0;

    /// Waits for the GPU when the status is still Pending.
    virtual void FetchMouseOnViewQueryResult() = 0;
    virtual bool IsMouseOnView() const = 0;
    virtual void SetClickThroughAlphaThreshold(float threshold) = 0;
    virtual float GetClickThroughAlphaThreshold() const = 0;

    virtual void SetTargetFrameRate(int32_t framesPerSecond) = 0;
    virtual int32_t GetTargetFrameRate() const = 0;

    // On-demand views: request a frame, poll until Done, then draw it. One request at a time.

    virtual bool IsOnDemand() const = 0;

    /// `time` is the page's clock in seconds; a negative one means the time since the context was created.
    virtual ViewStatus RequestFrameAt(double time) = 0;
    virtual ViewStatus RequestFrame() = 0;
    virtual ViewStatus IsRequestedFrameReady() = 0;

    /// Calls OnDraw(), first waiting for the frame as long as the host lives. It ends the request either way.
    virtual ViewStatus DrawRequestedFrame() = 0;

    /// Lets a host that renders inside the game's process work on the requested frame.
    virtual ViewStatus RenderRequestedFrame() = 0;

    virtual bool UsesSharedMemory() const = 0;
    virtual bool IsTransparent() const = 0;
    virtual bool SupportsClickThrough() const = 0;
    virtual void SendCommand10() = 0;
    virtual void SendText64(const wchar_t* text) = 0;
    virtual void Load(const wchar_t* path) = 0;
    virtual void SetFlag12(bool value) = 0;

    // Each path is valid until it changes or the view ends.

    virtual const wchar_t* GetCurrentPath() const = 0;
    virtual const wchar_t* GetRequestedPath() const = 0;
    virtual const wchar_t* GetLoadedPath() const = 0;
    virtual const wchar_t* GetFailedPath() const = 0;

    // Script handlers come from `new`, and belong to the view from the moment they are passed. Registering
    // returns the handler as a handle for unregistering, or null when it was refused and deleted.
    // All of them are deleted when the page's bindings are cleared: register in OnBindingsReady().

    /// An event may have many handlers, which run in the order of their registration.
    virtual IEventHandler* RegisterEventHandler(const char* name, IEventHandler* handler) = 0;
    virtual void UnregisterEventHandler(IEventHandler* handler) = 0;

    /// A function has one handler; a second is refused.
    virtual IEventHandler* RegisterCallHandler(const char* name, IEventHandler* handler) = 0;
    virtual void UnregisterCallHandler(IEventHandler* handler) = 0;

    /// Unregisters every handler whose GetTarget() is `owner`.
    virtual void RemoveAllHandlersOf(void* owner) = 0;

    virtual const uint32_t& GetId() const = 0;

    /// A null or empty text sends nothing.
    virtual void SendText37(const char* text) = 0;

    /// Triggers a script event without arguments. GetScriptEventWriter() sends one with.
    virtual void TriggerEvent(const char* name) = 0;

    /// The answers to ViewListener::OnHostMessage48() and OnHostMessage50(). They name no request: each call
    /// sends one answer, whether or not a request came.
    virtual void AnswerRequest48(bool value, const char* text) = 0;
    virtual void AnswerRequest50(const wchar_t* first, const wchar_t* second, bool value) = 0;

    /// Reaches the page when the running script handler, or else the next one, has returned or raised.
    virtual void SetScriptError(uint32_t code, const char* message) = 0;

    virtual void SetFlag27(bool value) = 0;

    // Text entry. Outside the mode the last three send nothing and return false.

    virtual void SetTextEntryMode(bool on) = 0;
    virtual bool IsTextEntryMode() const = 0;
    virtual bool UpdateTextEntry(const wchar_t* text, uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual bool CommitTextEntry(const wchar_t* text) = 0;
    virtual bool CancelTextEntry() = 0;

    /// Shares `width` by `height` pixels of 4 bytes with the page. Null on failure.
    virtual ImageData* CreateImageData(const char* name, uint32_t width, uint32_t height, const void* pixels,
                                       bool flipY) = 0;

    /// Copies up to `size` bytes of one audio stream, at most 16,384. Returns the count, or -1 on failure.
    /// A `timeoutMs` below 1 waits as long as the host lives. `buffer` may be null.
    /// May be called from any thread; the request then leaves with the next ProcessMessages(). Such a call
    /// must have returned before the view is destroyed or its context uninitialised.
    /// A read that fails before its answer (its time runs out, or the stream is not there yet) leaves the
    /// answer to come, and the next read of the stream throws it away, with its bytes, as it does a second
    /// answer to one request. An answer that comes only after the next request went out is taken for that
    /// read's own; the read after it throws away the answer to that request and is back in step, if that
    /// answer has come by then. Two reads of one stream at the same time cannot tell their answers apart, so
    /// one on the game's thread may be left waiting for an answer to the other's request, which leaves with
    /// the next ProcessMessages(): give such a read a time limit.
    virtual int32_t GetAudioData(int32_t streamId, void* buffer, int32_t size, int32_t timeoutMs) = 0;

    virtual void SetValue94(double value) = 0;

    /// From 0 to 1; anything else is refused.
    virtual void SetMasterVolume(double volume) = 0;

protected:
    ~View() = default;
};

/// The view of a BrowserViewListener.
class BrowserView : public View
{
public:
    virtual void SendCommand52() = 0;
    virtual void SendCommand53() = 0;
    virtual void SendCommand54() = 0;

protected:
    ~BrowserView() = default;
};

} // namespace Nerovast::UI
