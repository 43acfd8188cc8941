#pragma once

#include "host/Memory.h"
#include "support/Gpu.h"
#include "support/LogRecorder.h"

#include <Nerovast/NerovastUI.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

namespace Testing
{

using namespace Nerovast::UI;

/// Keeps the calls that it hears as lines such as "OnError(10, text)".
class CallRecorder
{
public:
    Lines Take() { return std::exchange(m_calls, {}); }

    /// What the game does next, inside the call of that name.
    std::map<std::string, std::function<void()>> on;

protected:
    template <class... Arguments>
    void Record(const std::string& name, const Arguments&... arguments)
    {
        std::ostringstream text;
        [[maybe_unused]] const char* separator = "";
        ((text << std::exchange(separator, ", ") << Printable(arguments)), ...);
        Note(name, text.str());
    }

    bool m_isReleased = false;

private:
    static const auto& Printable(const auto& value) { return value; }
    static std::string Printable(const wchar_t* text) { return {text, text + std::wcslen(text)}; }

    void Note(const std::string& name, const std::string& arguments);

    Lines m_calls;
};

class RecordingContextListener : public ContextListener, public CallRecorder
{
public:
    void OnError(const ErrorInfo& error) override { Record("OnError", error.code, error.text); }
    bool OnDownloadRequest(Download* asked) override;
    void OnDownloadComplete(Download* done, const void* data, uint32_t size) override;
    void OnDownloadFailed(Download* failed, int32_t reason) override
    {
        Record("OnDownloadFailed", failed->GetId(), reason);
    }
    void OnCookiesResourceWritten(const wchar_t* url) override { Record("OnCookiesResourceWritten", url); }

    bool grantsDownloads = true;
    Download* download = nullptr; ///< The last one asked for.
};

/// A game's view listener with real surfaces, which it numbers from 1 in the calls that it records.
/// Any call after Release(), any surface that comes back twice, and any frame shown from a surface that is
/// back or at a size other than its surface's, fails the test.
class RecordingListener : public BrowserViewListener, public CallRecorder
{
public:
    struct Surface
    {
        SurfaceHandle handle = 0;
        std::string memoryName;
        StandIn::Memory memory;
        ComPtr<IDirect3DTexture9> texture;
        uint32_t width = 0;
        uint32_t height = 0;
        bool isBack = false;
    };

    struct Request
    {
        SurfaceResponse* response;
        SurfaceHandle surface;
    };

    /// Answers the oldest open request: with the surface that was made for it, unless another is given.
    void Answer(std::optional<SurfaceHandle> surface = {});
    bool IsReleased() const { return m_isReleased; }

    ListenerType type = ListenerType::Plain;
    bool answersAtOnce = true;
    std::deque<Request> requests;
    std::deque<Surface> surfaces;

    View* view = nullptr;
    Pixels frame; ///< What the last OnDraw() showed.

    // What came with the last call of each kind.
    const Array* arguments = nullptr;
    URLRequest* urlRequest = nullptr;
    const CertificateInfo* certificate = nullptr;
    CertificateErrorResponse* certificateResponse = nullptr;
    MediaStreamRequest* mediaRequest = nullptr;
    FileSelectRequest* fileRequest = nullptr;
    NewViewParams* newView = nullptr;
    bool grantsNewViews = true;

private:
    size_t GetNumber(SurfaceHandle handle) const;

    void Release() override;
    ListenerType GetListenerType() override { return type; }
    void OnViewCreated(View* created) override { Record("OnViewCreated", (view = created)->GetId()); }
    void CreateSurface(bool usesSharedMemory, uint32_t width, uint32_t height,
                       SurfaceResponse* response) override;
    void DestroySurface(SurfaceHandle handle, bool usesSharedMemory) override;
    void OnDraw(SurfaceHandle handle, bool usesSharedMemory, uint32_t width, uint32_t height) override;
    void OnLoadFinished(int32_t, const wchar_t*, bool, int32_t, const HTTPHeader*, uint32_t) override;
    void OnUnhandledScriptMessage(const char* name, const Array* values) override;
    void OnURLRequest(URLRequest* request) override
    {
        Record("OnURLRequest", (urlRequest = request)->GetURL());
    }
    void OnCertificateError(const wchar_t*, int32_t, const CertificateInfo*,
                            CertificateErrorResponse*) override;
    void OnMediaStreamRequest(MediaStreamRequest* request) override;
    void OnFileSelectRequest(FileSelectRequest* request) override;
    bool OnNewViewRequest(const wchar_t* text, const wchar_t* path, NewViewParams* params) override;
    void OnBrowserViewMessage(const wchar_t**, uint32_t, const wchar_t**, uint32_t) override;

    using Text = const wchar_t*;
    void OnError(const ErrorInfo& error) override { Record("OnError", error.code, error.text); }
    void OnLoadFailed(int32_t a, Text b, bool c, const char* d) override
    {
        Record("OnLoadFailed", a, b, c, d);
    }
    void OnBindingsReady(int32_t a, Text b, bool c) override { Record("OnBindingsReady", a, b, c); }
    void OnBindingsCleared(int32_t a, Text b, bool c) override { Record("OnBindingsCleared", a, b, c); }
    void OnPathChanged(Text a) override { Record("OnPathChanged", a); }
    void OnHostMessage19() override { Record("On19"); }
    void OnHostMessage20() override { Record("On20"); }
    void OnHostMessage22(int32_t a) override { Record("On22", a); }
    void OnHostMessage24(int32_t a, Text b, Text c, int32_t d) override { Record("On24", a, b, c, d); }
    void OnHostMessage48(Text a, Text b, Text c, int32_t d) override { Record("On48", a, b, c, d); }
    void OnHostMessage50(bool a, Text b, uint32_t c, Text d, Text e) override
    {
        Record("On50", a, b, c, d, e);
    }
    void OnHostMessage76(int32_t a, bool b) override { Record("On76", a, b); }
    void OnHostMessage77(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override
    {
        Record("On77", a, b, c, d);
    }
    void OnHostMessage78() override { Record("On78"); }
    void OnHostMessage83(int32_t a, int32_t b, int32_t c, int32_t d) override { Record("On83", a, b, c, d); }
    void OnHostMessage84(int32_t a) override { Record("On84", a); }
    void OnHostMessage85(int32_t a) override { Record("On85", a); }
    void OnHostMessage86(int32_t a) override { Record("On86", a); }
};

/// "[a b]", or "null" for a null list.
std::string Describe(const wchar_t* const* texts, uint32_t count);
std::string Describe(const HTTPHeader* headers, uint32_t count);

} // namespace Testing
