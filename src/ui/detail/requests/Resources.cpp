#include "ui/detail/requests/Resources.h"

#include "ui/detail/ContextImpl.h"
#include "ui/detail/requests/URLRequestImpl.h"

namespace Nerovast::UI
{

static_assert(sizeof(ResourceResponseImpl) == 24, "the public header states what each read leaves behind");

void ContextImpl::OnResourceRequest(MessageReader& in)
{
    const auto [requestId, url, memoryName] = in.ReadAll<uint32_t, WString, String>();
    Detail::URLRequestImpl request(in.Read<Protocol::URLRequestRecord>());
    FileHandler& handler = m_schemes.SelectFileHandler(url);
    if (ResourceResponseImpl* response = m_resourceReads.Open(*m_rpc, requestId, memoryName, handler))
        handler.ReadFile(url.c_str(), &request, response);
    else
        NEROVAST_LOG(Warning, "Resource read ", requestId, " was asked for again under ", url.c_str(),
                     ", which another handler serves; it stays with the handler of its first ask");
}

void ContextImpl::OnResourceClose(MessageReader& in)
{
    if (!m_resourceReads.Close(in.Read<uint32_t>()))
        NEROVAST_LOG(Error, "Trying to close a resource that has not been read!");
}

void ContextImpl::OnResourceWrite(MessageReader& in)
{
    const auto [requestId, url, size, memoryName] = in.ReadAll<uint32_t, WString, uint32_t, String>();
    ResourceData* data = ResourceDataImpl::Add(m_resourceWrites, *m_rpc, requestId, size, memoryName);
    m_schemes.SelectFileHandler(url).WriteFile(url.c_str(), data);

    if (m_listener && !url.empty() && url == m_cookiesResource)
        m_listener->OnCookiesResourceWritten(m_cookiesResource.c_str());
}

ResourceResponseImpl* ResourceReads::Open(IPC::RPC& rpc, uint32_t requestId, const String& memoryName,
                                          const FileHandler& handler)
{
    // One handler answers a read, so that no other writes into the buffer that it took, nor sends the status
    // and headers that it set. A repeat under a URL of another handler has nobody to answer it.
    if (const auto open = m_open.find(requestId); open != m_open.end())
        return &open->second.handler == &handler ? &open->second.response : nullptr;

    // The response comes first, so that every open read has one; should the table get no memory, the
    // unused response costs only its place.
    ResourceResponseImpl& response = m_responses.emplace_back();
    response.m_read =
        &m_open.try_emplace(requestId, rpc, requestId, memoryName, handler, response).first->second;
    return &response;
}

bool ResourceReads::Close(uint32_t requestId)
{
    const auto open = m_open.find(requestId);
    if (open == m_open.end())
        return false;

    // The name goes with the mapping's handle, so that the host may use it again at once, while a view that
    // the game is still writing into stays until its answer.
    Detail::ResourceRead& read = open->second;
    if (read.isFilling)
        read.response.m_unanswered = std::move(read.buffer);
    read.response.m_read = nullptr;
    m_open.erase(open);
    return true;
}

void* ResourceResponseImpl::GetBuffer(uint32_t size)
{
    if (!m_read)
    {
        NEROVAST_LOG(Debug, "No buffer for a resource whose read the host has closed");
        return nullptr;
    }

    Detail::ResourceRead& read = *m_read;
    if (size == FailureMark)
    {
        // A success with this size would tell the host of a failure. Nothing of the read changes, so a
        // buffer that the game took stays its own.
        NEROVAST_LOG(Error, "Unable to create shared memory object for resource with size ", size,
                     " and with shared memory id ", read.memoryName);
        return nullptr;
    }
    if (read.buffer || (size == 0 && read.hasAskedForNothing))
        return GetBufferAgain(read, size);

    read.size = size;
    NEROVAST_LOG(Debug, "Creating shared memory object ", read.memoryName, " with size ", size);
    read.memory.ResetCreate(SharedMemoryMode::CreateOnly, read.memoryName.c_str(), ReadWrite, size);
    if (read.memory.HasName())
        read.buffer = read.memory.MapView(ReadWrite, size);
    void* buffer = read.buffer.get();
    if (!buffer)
    {
        read.memory = {};
        NEROVAST_LOG(Error, "Unable to create shared memory object for resource with size ", size,
                     " and with shared memory id ", read.memoryName);
        read.hasAskedForNothing |= size == 0;
    }
    read.capacity = buffer ? size : 0;
    read.isFilling = buffer != nullptr;
    return buffer;
}

void* ResourceResponseImpl::GetBufferAgain(Detail::ResourceRead& read, uint32_t size)
{
    // A host that asks for a read again while it is open gets the handler again, which asks for its buffer
    // again. The memory under the host's name exists once, so the same bytes come back for the same size,
    // and the second answer agrees with the first.
    if (size == 0)
    {
        // As at the first ask, no bytes are no buffer: an answer now tells the host that there is nothing
        // to read. A buffer that the game took before stays its own until it answers. The system's refusal
        // of 0 bytes would be the same each time, so it is logged only at the first ask.
        NEROVAST_LOG(Debug, "No buffer of 0 bytes for the resource with shared memory id ", read.memoryName);
        read.size = 0;
        return nullptr;
    }
    if (size > read.capacity)
    {
        NEROVAST_LOG(Debug, "The resource with shared memory id ", read.memoryName, " holds ", read.capacity,
                     " bytes, fewer than the ", size, " asked for");
        return nullptr;
    }
    NEROVAST_LOG(Debug, "Giving the resource with shared memory id ", read.memoryName, " its buffer again");
    read.size = size;
    read.isFilling = true;
    return read.buffer.get();
}

void ResourceResponseImpl::SetResponseHeader(const char* name, const char* value)
{
    if (m_read)
        m_read->headers[OrEmpty(name)] = OrEmpty(value);
}

void ResourceResponseImpl::SetStatus(uint32_t status)
{
    if (m_read)
        m_read->status = status;
}

void ResourceResponseImpl::ForgetAnswer()
{
    if (m_read)
    {
        m_read->headers.clear();
        m_read->status = Detail::ResourceRead::NoStatus;
        m_read->size = 0;
    }
}

void ResourceResponseImpl::Signal(bool succeeded)
{
    if (!m_read)
    {
        // Nobody waits for this answer any more, and with it the game has done with the buffer.
        m_unanswered.reset();
        return;
    }

    // The status that an answer takes when the game set none is that answer's alone: a failure after a
    // success must not say 200, nor a success after a failure 404.
    Detail::ResourceRead& read = *m_read;
    const uint32_t status = read.status != Detail::ResourceRead::NoStatus ? read.status
                            : succeeded                                   ? 200
                                                                          : 404;
    read.rpc.Call(MessageId::ResourceResponse, read.requestId, succeeded ? read.size : FailureMark,
                  read.headers, static_cast<int32_t>(status));
    read.isFilling = false;
}

const void* ResourceDataImpl::GetBuffer()
{
    // No memory of size 0 can exist, so the host has none to open.
    const void* buffer =
        m_size != 0 ? static_cast<const void*>(m_buffer.Open(m_memoryName.c_str(), m_size)) : "";
    if (!buffer)
        NEROVAST_LOG(Error, "Unable to open shared memory object for resource with ", m_size,
                     " and shared memory id ", m_memoryName);
    return buffer;
}

void ResourceDataImpl::SignalSuccess() { Answer(MessageId::ResourceDataDone, m_requestId, true); }

void ResourceDataImpl::SignalFailure() { Answer(MessageId::ResourceDataDone, m_requestId, false); }

} // namespace Nerovast::UI
