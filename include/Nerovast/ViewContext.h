#pragma once

#include <Nerovast/Allocator.h>
#include <Nerovast/Error.h>

#include <cstddef>
#include <utility>

namespace Nerovast::UI
{

class Download;
class FileHandler;
class ViewListener;
struct ViewOptions;

/// URL schemes that the game serves besides `vexo`.
struct CustomSchemeList
{
    /// Without the colon; letter case matters. ASCII only: a URL's handler is chosen by comparing each byte
    /// of a name with one UTF-16 unit of the URL, as a number, and no locale or code page changes that.
    const char** names = nullptr;
    FileHandler** handlers = nullptr; ///< A null entry, or array, stands for the context's own handler.
    uint32_t count = 0;
};

static_assert(sizeof(CustomSchemeList) == 24 && offsetof(CustomSchemeList, handlers) == 8 &&
                  offsetof(CustomSchemeList, count) == 16,
              "games built against these headers rely on this layout");

enum class UserAgent : int32_t
{
    Host = 0,
    Chromium = 1,
    NerovastBrowser = 2,
    Custom = 3,
};

/// Every pointer may be null. The host gets these as options in a block of 16 KiB: one that does not fit in
/// what is left of it is left out, with a warning in the log. When the texts leave no room for the names of
/// the channel to the host, which come after them (a CachePath of about 8,000 characters can),
/// CreateContext() fails with the error "The host options leave no room for the names of the channel".
struct ContextSettings
{
    bool EnableProxy = false;
    bool AllowCookies = false;
    const wchar_t* CookiesResource = nullptr; ///< The URL under which the host keeps its cookies.
    const wchar_t* CachePath = nullptr;
    const wchar_t* HTML5LocalStoragePath = nullptr;
    bool ForceDisablePluginFullscreen = false;
    bool DisableWebSecurity = false;
    int32_t DebuggerPort = -1;        ///< -1 for none.
    bool ClientAudioPlayback = false; ///< The game plays the sound itself: see View::GetAudioData().
    UserAgent UserAgentType = UserAgent::Host;
    /// Converted to UTF-16 by mbstowcs of the library's C runtime, msvcrt.dll, in the locale set there. In
    /// the "C" locale that a program starts in each byte is one character, so Latin-1 arrives whole and UTF-8
    /// garbled; msvcrt.dll has no UTF-8 locale. A game that shares that runtime, as MinGW-w64 builds by
    /// default, can set the locale of a code page that holds its text, as setlocale(LC_CTYPE, ".1252") does,
    /// and give the text in that code page. The locale of any other C runtime does not reach the library,
    /// whose conversion then stays at "C".
    const char* CustomUserAgent = nullptr;
    const CustomSchemeList* CustomSchemes = nullptr;
    void* Reserved[2] = {};
    /// Appended to the host's command line as it stands, after a blank, which an empty text leaves at the
    /// end.
    const wchar_t* AdditionalHostOptions = nullptr;
    uint32_t DisplayAdapterID = 0; ///< The adapter that the game's shared textures are on.
};

static_assert(sizeof(ContextSettings) == 96 && offsetof(ContextSettings, AllowCookies) == 1 &&
                  offsetof(ContextSettings, CookiesResource) == 8 &&
                  offsetof(ContextSettings, CachePath) == 16 &&
                  offsetof(ContextSettings, HTML5LocalStoragePath) == 24 &&
                  offsetof(ContextSettings, ForceDisablePluginFullscreen) == 32 &&
                  offsetof(ContextSettings, DisableWebSecurity) == 33 &&
                  offsetof(ContextSettings, DebuggerPort) == 36 &&
                  offsetof(ContextSettings, ClientAudioPlayback) == 40 &&
                  offsetof(ContextSettings, UserAgentType) == 44 &&
                  offsetof(ContextSettings, CustomUserAgent) == 48 &&
                  offsetof(ContextSettings, CustomSchemes) == 56 &&
                  offsetof(ContextSettings, Reserved) == 64 &&
                  offsetof(ContextSettings, AdditionalHostOptions) == 80 &&
                  offsetof(ContextSettings, DisplayAdapterID) == 88,
              "games built against these headers rely on this layout");

/// One host process and the views that it renders.
class ViewContext
{
public:
    /// Ends the host, waiting up to three seconds for it, and frees the context. Each view's listener gets
    /// Release() but no DestroySurface(): the game frees those surfaces itself. Requests, downloads and
    /// responses that the game still holds end here too. False when refused, inside a callback.
    virtual bool Uninitialize() = 0;

    /// Delivers what the host has sent. Call it once per frame; it makes the calling thread the game's.
    virtual void ProcessMessages() = 0;

    /// Calls OnDraw() for each view that has a new frame and is not on-demand. Never waits for the host.
    virtual void DrawViews() = 0;

    /// Asks `listener` for surfaces; the view arrives later, in its OnViewCreated(). `script` runs in the
    /// page. When the options are invalid or there is no device for them, the listener gets no call at all.
    virtual void CreateView(const ViewOptions* options, const wchar_t* path, ViewListener* listener,
                            const wchar_t* script) = 0;
    virtual void CreateView(const ViewOptions* options, const wchar_t* path, ViewListener* listener) = 0;

    virtual void SendContextCommand93() = 0;

    /// Lets pages of one origin reach another, and takes that back.
    virtual void AddCrossOriginEntry(const wchar_t* sourceOrigin, const wchar_t* targetProtocol,
                                     const wchar_t* targetDomain, bool flag) = 0;
    virtual void RemoveCrossOriginEntry(const wchar_t* sourceOrigin, const wchar_t* targetProtocol,
                                        const wchar_t* targetDomain, bool flag) = 0;

    virtual void SendContextCommand96() = 0;

    /// Call these around a reset of the game's own device. In between, frames of texture views arrive
    /// without pop-ups and click-through. The second is false when something could not be made again.
    /// For click-through, a texture view then counts as transparent until its next frame.
    virtual void FreeRenderingResources() = 0;
    virtual bool RecreateRenderingResources() = 0;

protected:
    ~ViewContext() = default;
};

/// The library never ends a context listener.
class ContextListener
{
public:
    virtual ~ContextListener() = default;

    virtual void OnError(const ErrorInfo& /*error*/) {}

    /// True grants the download, which then lives until its Destroy(). A refused one ends with this call, and
    /// a raise refuses. One cancelled here is still granted, and the host hears of the cancel after the
    /// grant; one destroyed here ends with this call.
    virtual bool OnDownloadRequest(Download* /*download*/) { return false; }
    virtual void OnDownloadComplete(Download* /*download*/, const void* /*data*/, uint32_t /*size*/) {}
    virtual void OnDownloadFailed(Download* /*download*/, int32_t /*reason*/) {}

    /// Never called.
    virtual void Reserved() {}

    /// The file handler has been asked to write ContextSettings::CookiesResource, whatever came of it.
    virtual void OnCookiesResourceWritten(const wchar_t* /*url*/) {}
};

/// The host's account of itself.
struct ContextInfo
{
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    Vector<std::pair<uint32_t, uint32_t>> pairs;
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
    String text1;
    String text2;
    String text3;
    String text4;
    String text5; ///< Always empty.
};

static_assert(sizeof(ContextInfo) == 200 && offsetof(ContextInfo, value2) == 4 &&
                  offsetof(ContextInfo, pairs) == 8 && offsetof(ContextInfo, flag1) == 32 &&
                  offsetof(ContextInfo, flag2) == 33 && offsetof(ContextInfo, flag3) == 34 &&
                  offsetof(ContextInfo, text1) == 40 && offsetof(ContextInfo, text2) == 72 &&
                  offsetof(ContextInfo, text3) == 104 && offsetof(ContextInfo, text4) == 136 &&
                  offsetof(ContextInfo, text5) == 168,
              "games built against these headers rely on this layout");

/// `info` is null when the host has none.
using ContextInfoCallback = void (*)(const ContextInfo* info);

/// The answer comes in a later ProcessMessages(). False while an earlier request awaits its own.
extern "C" NEROVAST_API bool RequestContextInfo(ViewContext* context, ContextInfoCallback callback);

} // namespace Nerovast::UI
