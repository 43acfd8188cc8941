// What a page asks of the game. Whatever is still open when its context is uninitialised ends unanswered.
#pragma once

#include <cstdint>

namespace Nerovast::UI
{

class Download
{
public:
    /// Frees the download, cancelling it first when it is still running. The host is told only of the
    /// cancel, and may ask for a new download under the id once this is done.
    virtual void Destroy() = 0;
    virtual uint32_t GetId() const = 0;

    /// False when it is already complete, cancelled or failed.
    virtual bool Cancel() = 0;

    // The texts live as long as the download. They come from the page: do not trust them as paths.
    virtual const wchar_t* GetName() const = 0;
    virtual const wchar_t* GetFilePath() const = 0;
    virtual const wchar_t* GetExtraText() const = 0;

    virtual uint32_t GetExpectedSize() const = 0;
    virtual uint32_t GetBytesReceived() const = 0;
    virtual bool IsComplete() const = 0;
    virtual bool IsCancelled() const = 0;
    virtual bool IsFailed() const = 0;

protected:
    virtual ~Download() = default;
};

struct FileSelectInfo
{
    int32_t mode;
    const wchar_t* title;
    const wchar_t* defaultPath;
    uint32_t acceptTypeCount;
    const wchar_t* const* acceptTypes;
};

/// A file dialog, which the game shows.
class FileSelectRequest
{
public:
    /// Its pointers live as long as the request.
    virtual FileSelectInfo GetInfo() const = 0;
    virtual void AddFile(const wchar_t* path) = 0;

    /// Sends the files that were added, if any, and ends the request.
    virtual void Finish() = 0;

protected:
    ~FileSelectRequest() = default;
};

struct MediaStreamDevice
{
    static constexpr int32_t Audio = 0;

    int32_t type; ///< Audio; anything else is video.
    const char* id;
    const char* name;
};

/// A page's wish to capture sound or video.
class MediaStreamRequest
{
public:
    /// Null when there are none. The array lives as long as the request.
    virtual const MediaStreamDevice* GetDevices() const = 0;
    virtual uint32_t GetDevicesCount() const = 0;

    /// Allows the devices at these indices, the first of each type, and ends the request. A count of 0
    /// denies.
    virtual void Respond(const unsigned* indices, unsigned count) = 0;

protected:
    ~MediaStreamRequest() = default;
};

/// An empty list is null.
struct CertificatePrincipal
{
    const wchar_t* text1;
    const wchar_t* text2;
    const wchar_t* text3;
    const wchar_t* text4;
    const wchar_t* const* list1;
    uint32_t list1Count;
    const wchar_t* const* list2;
    uint32_t list2Count;
    const wchar_t* const* list3;
    uint32_t list3Count;
    const wchar_t* const* list4;
    uint32_t list4Count;
};

struct CertificateInfo
{
    const uint8_t* data; ///< Null when there is none.
    uint32_t dataSize;
    CertificatePrincipal principal1;
    CertificatePrincipal principal2;
    uint32_t value1;
    uint32_t value2;
    uint32_t group1[5];
    uint32_t group2[5];
};

/// Valid during ViewListener::OnCertificateError(). The last call counts.
class CertificateErrorResponse
{
public:
    virtual void Accept() = 0;
    virtual void Deny() = 0;

protected:
    ~CertificateErrorResponse() = default;
};

} // namespace Nerovast::UI
