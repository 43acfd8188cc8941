#pragma once

#include <Nerovast/Error.h>

#include <cstddef>

namespace Nerovast::UI
{

class Array;
class CertificateErrorResponse;
class FileSelectRequest;
class HTTPHeader;
class MediaStreamRequest;
class URLRequest;
class View;
class ViewListener;
struct CertificateInfo;
struct ViewOptions;

/// The HANDLE of a file mapping, or the shared handle of a texture. Only its low 32 bits are kept.
using SurfaceHandle = uint64_t;

class SurfaceResponse
{
public:
    /// Delivers the surface, or 0 when there is none, and ends this object. Call it once: at once or later,
    /// from any thread, but before the context is uninitialised.
    ///
    /// On the game's thread, CreateSurface() included, the answer is handled before Signal() returns: when it
    /// makes the creation or resize fail, the listener's DestroySurface() and Release() are called then.
    /// From any other thread Signal() waits for no call into the game, only for the library's own locks,
    /// which it holds for a moment and never while it calls the game: it hands the answer over to the game's
    /// thread. What the answer completes goes to the host before the next message of the game's thread;
    /// DestroySurface() and Release() for what it fails come on the game's thread, by its next
    /// ProcessMessages(), DrawViews() or View::DrawRequestedFrame() at the latest.
    virtual void Signal(SurfaceHandle surface) = 0;

protected:
    ~SurfaceResponse() = default;
};

struct NewViewParams
{
    ViewOptions* info;      ///< Change it in place.
    ViewListener* listener; ///< Set it to the listener of the new view.
};

static_assert(sizeof(NewViewParams) == 16 && offsetof(NewViewParams, listener) == 8,
              "games built against these headers rely on this layout");

enum class ListenerType : int32_t
{
    Plain = 0,
    Browser = 1,
};

/// Makes the surfaces of one view, and hears what happens in it. It must live until its Release().
class ViewListener
{
public:
    virtual ~ViewListener() = default;

    /// The last call for this view. Surfaces that have not come back by now are the game's to free.
    virtual void Release() {}

    virtual ListenerType GetListenerType() { return ListenerType::Plain; }
    virtual void OnViewCreated(View* /*view*/) {}

    /// The surface holds a new frame. The host may write into it again as soon as this returns.
    virtual void OnDraw(SurfaceHandle /*surface*/, bool /*usesSharedMemory*/, uint32_t /*width*/,
                        uint32_t /*height*/)
    {
    }

    /// `headers` is null when there are none.
    virtual void OnLoadFinished(int32_t, const wchar_t* /*url*/, bool, int32_t, const HTTPHeader* /*headers*/,
                                uint32_t /*headerCount*/)
    {
    }
    virtual void OnLoadFailed(int32_t, const wchar_t* /*url*/, bool, const char* /*error*/) {}

    /// The request goes back to the host as this call leaves it, also when it raises.
    virtual void OnURLRequest(URLRequest* /*request*/) {}

    /// The time to register script handlers: the page is told that the game is ready when this returns, or
    /// raises.
    virtual void OnBindingsReady(int32_t, const wchar_t* /*url*/, bool) {}
    virtual void OnBindingsCleared(int32_t, const wchar_t* /*url*/, bool /*handlersDeleted*/) {}

    virtual void OnHostMessage19() {}
    virtual void OnHostMessage20() {}
    virtual void OnPathChanged(const wchar_t* /*path*/) {}
    virtual void OnError(const ErrorInfo& /*error*/) {}
    virtual void OnHostMessage24(int32_t, const wchar_t*, const wchar_t*, int32_t) {}
    virtual void OnHostMessage22(int32_t) {}

    /// A script call or event that has no handler. Nothing answers such a call.
    virtual void OnUnhandledScriptMessage(const char* /*name*/, const Array* /*arguments*/) {}

    /// Answered through View::AnswerRequest48() and AnswerRequest50().
    virtual void OnHostMessage48(const wchar_t*, const wchar_t*, const wchar_t*, int32_t) {}
    virtual void OnHostMessage50(bool, const wchar_t*, uint32_t, const wchar_t*, const wchar_t*) {}

    /// Called twice for a creation or resize; once when the view is on-demand or rendered in software.
    virtual void CreateSurface(bool usesSharedMemory, uint32_t width, uint32_t height,
                               SurfaceResponse* response) = 0;

    /// The library is done with the surface. There is no such call at the context's shutdown, after the host
    /// failed to create the view or confirmed it under an id already in use, or for a surface delivered to a
    /// resize whose view is gone: those are the game's to free, as Release() says.
    virtual void DestroySurface(SurfaceHandle surface, bool usesSharedMemory) = 0;

    /// The certificate is denied unless this call accepts it and returns: a raise denies it.
    virtual void OnCertificateError(const wchar_t* /*url*/, int32_t /*error*/,
                                    const CertificateInfo* /*certificate*/,
                                    CertificateErrorResponse* /*response*/)
    {
    }

    /// The page waits until the request is answered, now or later.
    virtual void OnMediaStreamRequest(MediaStreamRequest* /*request*/) {}

    virtual void OnHostMessage76(int32_t, bool) {}
    virtual void OnHostMessage77(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void OnHostMessage78() {}

    /// The page wants a window of its own. To grant it, fill `params` in and return true: only then is the
    /// listener set there the library's, until its Release(), unless the options get it no call at all, as
    /// ViewContext::CreateView() says. After false, or a raise, it stays the game's.
    virtual bool OnNewViewRequest(const wchar_t*, const wchar_t* /*path*/, NewViewParams* /*params*/)
    {
        return false;
    }

    /// The page waits until the request is finished, now or later.
    virtual void OnFileSelectRequest(FileSelectRequest* /*request*/) {}

    virtual void OnHostMessage83(int32_t, int32_t, int32_t, int32_t) {}
    virtual void OnHostMessage84(int32_t) {}
    virtual void OnHostMessage85(int32_t) {}
    virtual void OnHostMessage86(int32_t) {}
};

/// Its view is a BrowserView.
class BrowserViewListener : public ViewListener
{
public:
    ListenerType GetListenerType() override { return ListenerType::Browser; }

    /// An empty list is null.
    virtual void OnBrowserViewMessage(const wchar_t** /*first*/, uint32_t /*firstCount*/,
                                      const wchar_t** /*second*/, uint32_t /*secondCount*/)
    {
    }
};

} // namespace Nerovast::UI
