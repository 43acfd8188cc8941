#include "ui/detail/requests/DefaultFileHandler.h"

#include "Libraries/Foundation/Logger.h"
#include "ui/detail/requests/Resources.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

namespace Nerovast::UI
{
namespace
{

enum HTTPStatus : uint32_t
{
    PartialContent = 206,
    RangeNotSatisfiable = 416,
    InternalServerError = 500,
};

/// A range without an end stops this far behind its start, so that a video is not read whole to begin it.
constexpr uint64_t OpenRangeReach = 0x2000000;

/// The C runtime counts the bytes of one transfer in an int.
constexpr uint64_t MaxTransfer = 1 << 30;

struct ByteRange
{
    uint64_t start = 0;
    std::optional<uint64_t> last;
};

struct Extent
{
    uint64_t start = 0;
    uint64_t count = 0;
};

/// Empty, which opens nothing, when the URL names no path.
std::filesystem::path GetPath(const wchar_t* url)
{
    URLComponent path;
    NerovastGetURLParser()->Parse(url, nullptr, &path, nullptr, nullptr);
    return std::wstring_view(path.begin, path.length);
}

/// The first range of a Range header; nothing when it has another form.
std::optional<ByteRange> ParseRange(const char* header, uint64_t fileSize)
{
    constexpr std::string_view Unit = "bytes=";
    const char* dash = std::string_view(header).starts_with(Unit) ? std::strchr(header, '-') : nullptr;
    if (!dash)
        return {};

    const auto toNumber = [](const std::string& text) -> uint64_t {
        return std::strtoll(text.c_str(), nullptr, 10);
    };
    const std::string first(header + Unit.size(), dash), rest(dash + 1, std::strcspn(dash + 1, ","));
    if (rest.find_first_of("0123456789") == rest.npos)
        return ByteRange{toNumber(first), {}};
    if (!first.empty())
        return ByteRange{toNumber(first), toNumber(rest)};

    // Only a number after the dash: that many bytes from the end.
    return ByteRange{fileSize - std::min(toNumber(rest), fileSize), std::max<uint64_t>(fileSize, 1) - 1};
}

/// The bytes that a Range header selects; nothing, with a report, when the file has none of them.
std::optional<Extent> SelectRange(const char* header, uint64_t fileSize)
{
    const auto range = ParseRange(header, fileSize);
    if (!range)
        return Extent{0, std::min(fileSize, OpenRangeReach + 1)};

    const uint64_t last = range->last.value_or(range->start + OpenRangeReach);
    if (range->start < fileSize && last >= range->start)
        return Extent{range->start, std::min(last, fileSize - 1) - range->start + 1};

    if (range->start >= fileSize)
        ReportAssertion("Bad range request start index!");
    if (range->last && last >= fileSize)
        ReportAssertion("Bad range request end index");
    if (last < range->start)
        ReportAssertion("Bad range request range");
    return {};
}

void SetHeader(ResourceResponse& response, HTTPHeader::FieldType field, const std::string& value)
{
    response.SetResponseHeader(HTTPHeader::GetHeaderField(field), value.c_str());
}

/// Reads straight into the memory that the host will map.
bool ReadExtent(std::ifstream& file, Extent extent, ResourceResponse& response)
{
    auto* buffer = static_cast<char*>(response.GetBuffer(static_cast<uint32_t>(extent.count)));
    file.seekg(static_cast<std::streamoff>(extent.start));
    for (uint64_t done = 0; buffer && done < extent.count; done += MaxTransfer)
        file.read(buffer + done, static_cast<std::streamsize>(std::min(extent.count - done, MaxTransfer)));
    return buffer && file;
}

bool Serve(const wchar_t* url, const URLRequest& request, ResourceResponse& response)
{
    std::ifstream file(GetPath(url), std::ios::binary | std::ios::ate);
    const std::streamoff end = file.tellg();
    if (end < 0)
        return false;

    const auto size = static_cast<uint64_t>(end);
    const char* range = request.GetHeaderValue(HTTPHeader::GetHeaderField(HTTPHeader::Range));
    const auto extent = range ? SelectRange(range, size) : Extent{0, size};
    if (!extent)
    {
        SetHeader(response, HTTPHeader::ContentRange, "bytes */" + std::to_string(size));
        response.SetStatus(RangeNotSatisfiable);
        return false;
    }
    if (extent->count >= ResourceResponseImpl::FailureMark)
    {
        response.SetStatus(InternalServerError);
        return false;
    }

    // An empty file needs no buffer, and could not get one.
    if (extent->count == 0)
        return true;
    if (!ReadExtent(file, *extent, response))
        return false;

    if (range)
    {
        SetHeader(response, HTTPHeader::AcceptRanges, "bytes");
        SetHeader(response, HTTPHeader::ContentRange,
                  "bytes " + std::to_string(extent->start) + "-" +
                      std::to_string(extent->start + extent->count - 1) + "/" + std::to_string(size));
        SetHeader(response, HTTPHeader::ContentLength, std::to_string(extent->count));
        response.SetStatus(PartialContent);
    }
    return true;
}

/// A name beside the stored file that no other write uses, in this process or another.
std::filesystem::path GetSparePath(const std::filesystem::path& path)
{
    static std::atomic<uint32_t> writes = 0;
    std::filesystem::path spare = path;
    spare += L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++writes) + L".new";
    return spare;
}

/// True only when every byte has reached the disk, the closing included.
bool WriteNewFile(const std::filesystem::path& path, const char* bytes, uint64_t size)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;

    bool written = true;
    for (uint64_t done = 0; written && done < size; done += MaxTransfer)
    {
        const auto part = static_cast<DWORD>(std::min(size - done, MaxTransfer));
        DWORD count = 0;
        written = ::WriteFile(file, bytes + done, part, &count, nullptr) && count == part;
    }
    written = written && FlushFileBuffers(file);
    return CloseHandle(file) && written;
}

/// What was stored stays whole until the new bytes are all on the disk, and then gives way in one step, so
/// that neither a full disk nor a game that dies meanwhile loses the cookies or the pages' local storage.
bool Store(const wchar_t* url, ResourceData& data)
{
    const std::filesystem::path path = GetPath(url);
    const auto* bytes = static_cast<const char*>(path.empty() ? nullptr : data.GetBuffer());
    if (!bytes)
        return false;

    const std::filesystem::path spare = GetSparePath(path);
    if (WriteNewFile(spare, bytes, data.GetSize()) &&
        MoveFileExW(spare.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;

    DeleteFileW(spare.c_str());
    return false;
}

/// The host waits for exactly one signal, also when memory runs out.
template <class Request, class Work>
void Answer(Request& request, Work work)
{
    bool succeeded = false;
    try
    {
        succeeded = work();
    }
    catch (const std::bad_alloc&)
    {
        NEROVAST_LOG(Error, "Not enough memory to serve a resource");
    }
    succeeded ? request.SignalSuccess() : request.SignalFailure();
}

} // namespace

void DefaultFileHandler::ReadFile(const wchar_t* url, URLRequest* request, ResourceResponse* response)
{
    NEROVAST_LOG(Debug, "Reading resource URL ", url);
    Answer(*response, [&] { return Serve(url, *request, *response); });
}

void DefaultFileHandler::WriteFile(const wchar_t* url, ResourceData* data)
{
    Answer(*data, [&] { return Store(url, *data); });
}

} // namespace Nerovast::UI
