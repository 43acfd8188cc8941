#include "ui/detail/requests/DefaultFileHandler.h"

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/Foundation/Logger.h"
#include "ui/detail/requests/Resources.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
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

/// The bytes of one transfer, which the system counts in 32 bits.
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

/// A stored file, open for reading. It lets a write replace it meanwhile, as the writer steps it aside: the
/// read goes on with the bytes that it opened, while the name takes the new ones.
class StoredFile : Pinned
{
public:
    explicit StoredFile(const std::filesystem::path& path)
    {
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            m_file.reset(file);
    }

    /// Nothing when the file could not be opened.
    std::optional<uint64_t> GetSize() const
    {
        LARGE_INTEGER size{};
        if (!m_file || !GetFileSizeEx(m_file.get(), &size) || size.QuadPart < 0)
            return {};
        return static_cast<uint64_t>(size.QuadPart);
    }

    /// Reads straight into the memory that the host will map. False unless every byte arrived.
    bool ReadExtent(Extent extent, ResourceResponse& response) const
    {
        auto* buffer = static_cast<char*>(response.GetBuffer(static_cast<uint32_t>(extent.count)));
        bool read =
            buffer && SetFilePointerEx(m_file.get(), {.QuadPart = static_cast<LONGLONG>(extent.start)},
                                       nullptr, FILE_BEGIN);
        for (uint64_t done = 0; read && done < extent.count; done += MaxTransfer)
        {
            const auto part = static_cast<DWORD>(std::min(extent.count - done, MaxTransfer));
            DWORD count = 0;
            read = ::ReadFile(m_file.get(), buffer + done, part, &count, nullptr) && count == part;
        }
        return read;
    }

private:
    UniqueHandle m_file;
};

bool Serve(const wchar_t* url, const URLRequest& request, ResourceResponse& response)
{
    const StoredFile file(GetPath(url));
    const std::optional<uint64_t> fileSize = file.GetSize();
    if (!fileSize)
        return false;

    const uint64_t size = *fileSize;
    const char* range = request.GetHeaderValue(HTTPHeader::GetHeaderField(HTTPHeader::Range));
    const auto extent = range ? SelectRange(range, size) : Extent{0, size};
    if (!extent)
    {
        SetHeader(response, HTTPHeader::ContentRange, "bytes */" + std::to_string(size));
        response.SetStatus(RangeNotSatisfiable);
        return false;
    }
    // The largest buffer is one byte short of the size that tells the host of a failure.
    if (extent->count >= ResourceResponseImpl::FailureMark)
    {
        response.SetStatus(InternalServerError);
        return false;
    }

    // An empty file needs no buffer, and could not get one.
    if (extent->count == 0)
        return true;
    if (!file.ReadExtent(*extent, response))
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

/// A spare file beside the stored one takes a name of 15 characters in the same folder, so that it fits
/// wherever the stored file's name fits. Each try draws a new one of some four billion names: files that
/// earlier runs left behind are only skipped, however many there are, and a few tries are enough unless the
/// folder refuses new files.
constexpr int SpareNameTries = 16;

std::filesystem::path DrawSpareName(const std::filesystem::path& folder)
{
    // The draws of a run follow its start time, so that two runs, even under one process id, draw apart.
    static std::atomic<uint64_t> next = [] {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32);
    }();
    uint64_t bits = next.fetch_add(0x9E3779B97F4A7C15, std::memory_order_relaxed);
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EB;
    wchar_t name[16];
    std::swprintf(name, std::size(name), L"~nv%08x.tmp", static_cast<uint32_t>(bits ^ (bits >> 31)));
    return folder / name;
}

/// Another file, folder, or file on its way out has the name: the next one will do.
bool IsTaken(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
}

/// The new bytes, written beside the stored file. Until it is kept, the system deletes it as soon as its
/// handle closes, also when the game dies meanwhile, so that no run leaves one behind.
class SpareFile : Pinned
{
public:
    /// Whatever earlier runs left under the names is skipped, never in the way.
    SpareFile(const std::filesystem::path& folder, DWORD attributes)
    {
        for (int tries = 0; tries < SpareNameTries && !m_file; ++tries)
        {
            m_path = DrawSpareName(folder);
            const HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                            attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE)
                m_file.reset(file);
            else if (!IsTaken(GetLastError()))
                return;
        }
        FILE_DISPOSITION_INFO disposition{.DeleteFile = TRUE};
        m_deletesItself = m_file && SetFileInformationByHandle(m_file.get(), FileDispositionInfo,
                                                               &disposition, sizeof disposition);
    }

    ~SpareFile()
    {
        // A file that deletes itself gives its name up as it closes, and another write may take it at once.
        if (m_file && !m_deletesItself && CloseHandle(m_file.release()))
            DeleteFileW(m_path.c_str());
    }

    /// True only when every byte has reached the disk.
    bool Write(const char* bytes, uint64_t size)
    {
        bool written = !!m_file;
        for (uint64_t done = 0; written && done < size; done += MaxTransfer)
        {
            const auto part = static_cast<DWORD>(std::min(size - done, MaxTransfer));
            DWORD count = 0;
            written = ::WriteFile(m_file.get(), bytes + done, part, &count, nullptr) && count == part;
        }
        return written && FlushFileBuffers(m_file.get());
    }

    /// Closes the file. True when it stays on the disk whole, for the caller to move or delete.
    bool Keep()
    {
        FILE_DISPOSITION_INFO disposition{.DeleteFile = FALSE};
        const bool kept = !m_deletesItself || SetFileInformationByHandle(m_file.get(), FileDispositionInfo,
                                                                         &disposition, sizeof disposition);
        if (CloseHandle(m_file.release()) || !kept)
            return kept;
        DeleteFileW(m_path.c_str());
        return false;
    }

    const std::filesystem::path& GetPath() const { return m_path; }

private:
    std::filesystem::path m_path;
    UniqueHandle m_file;
    bool m_deletesItself = false;
};

/// Puts the kept spare file in the stored file's place. On failure the stored file is as it was, and the
/// spare file is still there.
bool Replace(const std::filesystem::path& spare, const std::filesystem::path& path)
{
    if (MoveFileExW(spare.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
        return false;

    // The stored file is open. A holder that lets it be deleted also lets it step aside: it keeps reading the
    // old bytes, which go when it closes them, while the name takes the new ones.
    std::filesystem::path aside;
    for (int tries = 0; tries < SpareNameTries && aside.empty(); ++tries)
    {
        aside = DrawSpareName(path.parent_path());
        if (MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
            break;
        aside.clear();
        if (const DWORD moveError = GetLastError(); !IsTaken(moveError))
        {
            if (moveError == ERROR_SHARING_VIOLATION)
                NEROVAST_LOG(Warning, "The file ", path.c_str(),
                             " is open in another program, which does not let it be replaced; it stays as it "
                             "was, and the write fails");
            return false;
        }
    }
    if (aside.empty())
        return false;

    if (MoveFileExW(spare.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH))
    {
        DeleteFileW(aside.c_str());
        return true;
    }
    if (!MoveFileExW(aside.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH))
        NEROVAST_LOG(Error, "The file ", path.c_str(), " could not be put back, and is now ", aside.c_str());
    return false;
}

/// What was stored stays whole until the new bytes are all on the disk, and then gives way in one step, so
/// that neither a full disk nor a game that dies meanwhile loses the cookies or the pages' local storage.
bool Store(const wchar_t* url, ResourceData& data)
{
    const std::filesystem::path path = GetPath(url);
    const auto* bytes = static_cast<const char*>(path.empty() ? nullptr : data.GetBuffer());
    if (!bytes)
        return false;

    // Neither a folder nor a read-only file could be opened for writing, and no rename gets round that. The
    // attributes that mark a file for the user or the system stay with it.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

    SpareFile spare(path.parent_path(), exists ? attributes & Kept : 0);
    if (!spare.Write(bytes, data.GetSize()) || !spare.Keep())
        return false;
    if (Replace(spare.GetPath(), path))
        return true;
    DeleteFileW(spare.GetPath().c_str());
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

    // A read that the host asks for again comes with the response of its first ask, which this handler has
    // answered whole already. Only the library hands it responses.
    static_cast<ResourceResponseImpl*>(response)->ForgetAnswer();
    Answer(*response, [&] { return Serve(url, *request, *response); });
}

void DefaultFileHandler::WriteFile(const wchar_t* url, ResourceData* data)
{
    Answer(*data, [&] { return Store(url, *data); });
}

} // namespace Nerovast::UI
