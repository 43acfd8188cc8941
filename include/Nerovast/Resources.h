// How the game serves what pages load from `vexo://` and from its custom schemes.
#pragma once

#include <Nerovast/Compiler.h>

#include <cstdint>

namespace Nerovast::UI
{

/// Points at its two texts without owning them.
class NEROVAST_API HTTPHeader
{
public:
    enum FieldType : int32_t
    {
        Accept,
        AcceptCharset,
        AcceptEncoding,
        AcceptLanguage,
        AcceptRanges,
        Authorization,
        CacheControl,
        Connection,
        ContentLength,
        ContentRange,
        ContentType,
        Cookie,
        Host,
        IfModifiedSince,
        IfNoneMatch,
        IfRange,
        Origin,
        Pragma,
        ProxyAuthorization,
        ProxyConnection,
        Range,
        Referer,
        UserAgent,
        TransferEncoding,
    };

    HTTPHeader(const char* name, const char* value);
    HTTPHeader(const HTTPHeader&) = default;
    HTTPHeader& operator=(const HTTPHeader& other);

    /// The standard spelling of a name, such as "Content-Type"; empty for an unknown field.
    static const char* GetHeaderField(FieldType field);

    const char* name;
    const char* value;
};

class URLRequestBase
{
};

/// Valid during the call that receives it. What it returns is valid until that part of it changes.
/// Header names match without regard to ASCII letter case, and the first match counts.
class URLRequest : public URLRequestBase
{
public:
    virtual const wchar_t* GetURL() const = 0;
    virtual const char* GetMethod() const = 0;
    virtual const wchar_t* GetSecondaryURL() const = 0;

    /// Null and -1 when there is no such header.
    virtual const char* GetHeaderValue(const char* name) const = 0;
    virtual int32_t FindHeader(const char* name) const = 0;
    virtual bool HasHeader(const char* name) const = 0;

    /// Null when there are none.
    virtual const HTTPHeader* GetHeaders() const = 0;
    virtual uint32_t GetHeadersCount() const = 0;

    virtual void SetURL(const wchar_t* url) = 0;
    virtual void SetMethod(const char* method) = 0;
    virtual void SetSecondaryURL(const wchar_t* url) = 0;

    /// A header that exists has its value replaced by the first, and extended after a comma by the second.
    virtual void SetHeader(const char* name, const char* value) = 0;
    virtual void AddHeader(const char* name, const char* value) = 0;
    virtual void RemoveHeader(const char* name) = 0;

    /// Replaces all headers.
    virtual void SetHeaders(const HTTPHeader* headers, uint32_t count) = 0;
    virtual void ClearFirstFlag() = 0;

protected:
    ~URLRequest() = default;
};

/// The answer to one read. It may be given frames later, and more than once: each signal sends again. A read
/// that the host asks for again while it is open comes with the same response to the same handler, the one
/// that the scheme of its first ask chose. A repeat under a scheme of another handler goes to none, with a
/// warning in the log, so that no handler writes into a buffer that another took, nor sends the status and
/// headers that another set. The host may close the read at any time, as it does when a page goes away; the
/// game cannot tell, and need not: every call stays safe until the context ends, but on a closed read it
/// sends nothing, and GetBuffer gives null.
///
/// The buffer is the game's to fill until its next signal, and then the host's to read. Once the host has
/// closed the read, the buffer goes with that signal, or at the close when the game has signalled since it
/// took the buffer. Writing into it after that is writing into freed memory: an access violation, or damage
/// to whatever is later put at that address.
///
/// Because every call stays safe after the close, each read leaves its response behind until the context
/// ends: 24 bytes, so a context that serves a million reads holds some 24 MB for them.
class ResourceResponse
{
protected:
    virtual ~ResourceResponse() = default;

public:
    /// The memory that the host will read, or null. There is one buffer per response: the host knows it by a
    /// name that exists only once. Asked for again, as a read that the host asks for again is, it gives the
    /// same bytes for a size that they hold, and null for a larger one or for 0.
    ///
    /// The largest size is 0xFFFFFFFE: 0xFFFFFFFF is the size that tells the host of a failure, so it gives
    /// null and logs an error, as memory that cannot be made does, and changes nothing. No memory has 0 bytes
    /// either: the first ask for 0, while the response holds no buffer, gives null with two errors in the
    /// log, the system's refusal and "Unable to create shared memory object..."; every later one, as a read
    /// that the host asks for again makes, gives null with a line at debug level only, and so does an ask for
    /// 0 once the response holds a buffer. An empty resource is answered by a success without a buffer.
    virtual void* GetBuffer(uint32_t size) = 0;

    /// Without a status that the game set, an answer says 200 on success and 404 on failure, by its own
    /// outcome and never an earlier answer's. What the game sets stays on the read for every later answer,
    /// repeats included, until it sets it again: SetStatus(0xFFFFFFFF) unsets the status, and a header can be
    /// replaced but not removed. Only the library's own handler starts each ask afresh.
    virtual void SignalSuccess() = 0;
    virtual void SignalFailure() = 0;

    virtual void SetResponseHeader(const char* name, const char* value) = 0;
    virtual void SetStatus(uint32_t status) = 0;
};

/// The bytes of one write. Either signal ends the object, now or frames later. A write that the host sends
/// again under the same id before this one is answered comes as another object, with bytes of its own, and
/// each answer goes to its own write.
class ResourceData
{
protected:
    virtual ~ResourceData() = default;

public:
    /// Null on failure. Valid until the next call.
    virtual const void* GetBuffer() = 0;
    virtual uint32_t GetSize() const = 0;
    virtual void SignalSuccess() = 0;
    virtual void SignalFailure() = 0;
};

/// A context that is given no handler uses plain files: `vexo://ui/a.html` is `ui/a.html` in the working
/// directory. A write goes to a new file beside the old one, and replaces it in one step once all of it is
/// on the disk, with the old one's hidden and system marks, so that a failed write leaves the old file as it
/// was. The name then has a new file: another name of the old one, a hard link, keeps the old bytes. A file
/// that another program holds open without letting it be deleted, and a read-only file, are left as they are,
/// and the write fails.
///
/// That default is NO SANDBOX. It reads and writes whatever path a URL names, absolute or with "..", so a
/// game that shows pages it does not trust must supply a handler of its own.
class FileHandler
{
public:
    virtual ~FileHandler() = default;

    virtual void ReadFile(const wchar_t* url, URLRequest* request, ResourceResponse* response) = 0;
    virtual void WriteFile(const wchar_t* url, ResourceData* data) = 0;
};

/// A stretch of the parsed text; null and 0 when the part is absent or empty.
struct URLComponent
{
    const wchar_t* begin = nullptr;
    uint32_t length = 0;
};

class URLParser
{
public:
    /// Splits `scheme://authorityAndPath?query#fragment`, decoding nothing. Any output may be null.
    /// False, with the outputs untouched, when the text has another form. May be called from any thread.
    virtual bool Parse(const wchar_t* url, URLComponent* scheme, URLComponent* authorityAndPath,
                       URLComponent* query, URLComponent* fragment) const = 0;

protected:
    ~URLParser() = default;
};

/// May be called from any thread, and without a factory.
extern "C" NEROVAST_API URLParser* NerovastGetURLParser();

} // namespace Nerovast::UI
