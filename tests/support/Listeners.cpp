/*
 * Turns the library's callbacks into lines of text and keeps the objects they bring, so that a
 * test can inspect or answer them. A callback stores its pointers first and then calls Record(),
 * which ends in Note(), where the test's reaction of that name runs. Surfaces are backed by real
 * memory or textures: CreateSurface() queues a request, Answer() signals it, OnDraw() copies the
 * pixels out, and DestroySurface() drops the backing. Both later steps find the surface by its
 * handle through GetNumber().
 */
#include "support/Listeners.h"

#include "support/System.h"

#include <gtest/gtest.h>

namespace Testing
{
namespace
{

template <class Item, class Print>
std::string DescribeList(const Item* items, uint32_t count, Print print)
{
    // The loop runs before the null check, so a null list has to come with a count of 0. An empty
    // list that is not null gives "[]", which keeps it apart from "null".
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text += (i ? " " : "") + print(items[i]);
    return items ? "[" + text + "]" : "null";
}

} // namespace

std::string Describe(const wchar_t* const* texts, uint32_t count)
{
    // Each wide character is narrowed to one char, so only ASCII text comes through unchanged.
    return DescribeList(texts, count,
                        [](std::wstring_view text) { return std::string(text.begin(), text.end()); });
}

std::string Describe(const HTTPHeader* headers, uint32_t count)
{
    return DescribeList(headers, count, [](const HTTPHeader& header) {
        return std::string(header.name) + "=" + header.value;
    });
}

void CallRecorder::Note(const std::string& name, const std::string& arguments)
{
    // The flag is set after the check, so the first Release passes and a second one fails the
    // test. A late call is still recorded.
    EXPECT_FALSE(m_isReleased) << name << " came after Release";
    m_isReleased |= name == "Release";
    m_calls.push_back(arguments.empty() ? name : name + "(" + arguments + ")");
    // The line is stored first, so the reaction can already take it. The function is copied before
    // it runs, so it may replace or erase its own entry in `on`.
    if (const auto reaction = on.find(name); reaction != on.end())
        std::function(reaction->second)();
}

bool RecordingContextListener::OnDownloadRequest(Download* asked)
{
    // Set before Record(), so that a reaction can use the download. It can also change
    // grantsDownloads, which is read only afterwards.
    download = asked;
    Record("OnDownloadRequest", asked->GetId(), asked->GetName(), asked->GetFilePath(),
           asked->GetExpectedSize(), asked->GetExtraText());
    return grantsDownloads;
}

void RecordingContextListener::OnDownloadComplete(Download* done, const void* data, uint32_t size)
{
    // The size is passed on because the data may hold zero bytes or lack a terminator.
    Record("OnDownloadComplete", done->GetId(), std::string(static_cast<const char*>(data), size));
}

void RecordingListener::Answer(std::optional<SurfaceHandle> surface)
{
    // At least one request must be open. It leaves the queue before Signal() runs, so whatever
    // that sets off sees only the requests that are still open.
    const Request request = requests.front();
    requests.pop_front();
    request.response->Signal(surface.value_or(request.surface));
}

size_t RecordingListener::GetNumber(SurfaceHandle handle) const
{
    for (size_t i = 0; i < surfaces.size(); ++i)
    {
        // Windows can reuse a handle's value once it is closed, so surfaces that are back are
        // skipped. If surfaces 1 and 2 had the same handle and 1 is back, the result is 2.
        if (surfaces[i].handle == handle && !surfaces[i].isBack)
            return i + 1;
    }
    throw std::runtime_error("not a surface that is out: " + std::to_string(handle));
}

void RecordingListener::Release() { Record("Release"); }

void RecordingListener::CreateSurface(bool usesSharedMemory, uint32_t width, uint32_t height,
                                      SurfaceResponse* response)
{
    Surface& surface = surfaces.emplace_back();
    surface.width = width;
    surface.height = height;
    HANDLE handle = nullptr;
    if (usesSharedMemory)
    {
        surface.memoryName = UniqueName();
        surface.memory = StandIn::Memory::Create(surface.memoryName, size_t{4} * width * height);
        handle = surface.memory.GetHandle();
    }
    else
        surface.texture = CreateSharedTexture(width, height, handle);
    surface.handle = reinterpret_cast<SurfaceHandle>(handle);

    // Only the low half is delivered: the library must widen it again, with its sign.
    requests.push_back({response, HandleToULong(handle)});
    // The request is queued by now, so with answersAtOnce off a reaction to this call can answer
    // it.
    Record("CreateSurface", width, height);
    if (answersAtOnce)
        Answer();
}

void RecordingListener::DestroySurface(SurfaceHandle handle, bool usesSharedMemory)
{
    const size_t number = GetNumber(handle);
    Surface& surface = surfaces[number - 1];
    // A surface without a texture is one in shared memory, so the flag must match the way it was
    // created.
    EXPECT_EQ(usesSharedMemory, !surface.texture);
    surface.memory = {};
    surface.texture = nullptr;
    // The entry stays in the list, so that later surfaces keep their numbers.
    surface.isBack = true;
    Record("DestroySurface", number);
}

void RecordingListener::OnDraw(SurfaceHandle handle, bool usesSharedMemory, uint32_t width, uint32_t height)
{
    const size_t number = GetNumber(handle);
    const Surface& surface = surfaces[number - 1];
    // This has to stop the call, because the copy below reads width times height pixels and would
    // run past the end of a smaller block of memory.
    if (std::pair(width, height) != std::pair(surface.width, surface.height))
        throw std::runtime_error("a frame of another size than surface " + std::to_string(number));
    // For a texture surface the memory is empty and this pointer goes unused.
    const uint32_t* pixels = surface.memory.At<uint32_t>();
    frame = usesSharedMemory ? Pixels(pixels, pixels + size_t{width} * height)
                             : ReadTexture(*surface.texture.Get());
    Record("OnDraw", number, width, height);
}

void RecordingListener::OnLoadFinished(int32_t a, const wchar_t* url, bool b, int32_t c,
                                       const HTTPHeader* headers, uint32_t count)
{
    Record("OnLoadFinished", a, url, b, c, Describe(headers, count));
}

void RecordingListener::OnUnhandledScriptMessage(const char* name, const Array* values)
{
    // Only the number of values goes into the line; a test reads the values themselves through
    // `arguments`.
    Record("OnUnhandledScriptMessage", name, (arguments = values)->GetSize());
}

void RecordingListener::OnCertificateError(const wchar_t* url, int32_t error, const CertificateInfo* info,
                                           CertificateErrorResponse* response)
{
    certificate = info;
    certificateResponse = response;
    Record("OnCertificateError", url, error);
}

void RecordingListener::OnMediaStreamRequest(MediaStreamRequest* request)
{
    // A device of type 1 with id "a" and name "b" becomes "1:a:b".
    const auto print = [](const MediaStreamDevice& device) {
        return std::to_string(device.type) + ":" + device.id + ":" + device.name;
    };
    mediaRequest = request;
    Record("OnMediaStreamRequest", DescribeList(request->GetDevices(), request->GetDevicesCount(), print));
}

void RecordingListener::OnFileSelectRequest(FileSelectRequest* request)
{
    const FileSelectInfo info = (fileRequest = request)->GetInfo();
    Record("OnFileSelectRequest", info.mode, info.title, info.defaultPath,
           Describe(info.acceptTypes, info.acceptTypeCount));
}

bool RecordingListener::OnNewViewRequest(const wchar_t* text, const wchar_t* path, NewViewParams* params)
{
    // A reaction can work on the parameters, and can still change grantsNewViews before it is
    // returned.
    newView = params;
    Record("OnNewViewRequest", text, path);
    return grantsNewViews;
}

void RecordingListener::OnBrowserViewMessage(const wchar_t** first, uint32_t firstCount,
                                             const wchar_t** second, uint32_t secondCount)
{
    Record("OnBrowserViewMessage", Describe(first, firstCount), Describe(second, secondCount));
}

} // namespace Testing
