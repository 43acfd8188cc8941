#include "ui/detail/requests/Resources.h"

#include "ui/detail/ContextImpl.h"
#include "ui/detail/requests/URLRequestImpl.h"

#include <algorithm>

namespace Nerovast::UI
{

void ContextImpl::OnResourceRequest(MessageReader& in)
{
    const auto [requestId, url, memoryName] = in.ReadAll<uint32_t, WString, String>();
    Detail::URLRequestImpl request(in.Read<Protocol::URLRequestRecord>());

    // An id that is open already gets its old response again.
    auto& response = m_openResources.try_emplace(requestId, *m_rpc, requestId, memoryName).first->second;
    response.HandTo(m_schemes.SelectFileHandler(url), url.c_str(), request);
}

void ContextImpl::OnResourceClose(MessageReader& in)
{
    const auto response = m_openResources.find(in.Read<uint32_t>());
    if (response == m_openResources.end())
        NEROVAST_LOG(Error, "Trying to close a resource that has not been read!");
    else
        ResourceResponseImpl::Close(m_openResources, response, m_orphanedResources);
}

void ContextImpl::OnResourceWrite(MessageReader& in)
{
    const auto [requestId, url, size, memoryName] = in.ReadAll<uint32_t, WString, uint32_t, String>();
    ResourceData* data = ResourceDataImpl::Add(m_resourceWrites, *m_rpc, requestId, size, memoryName);
    m_schemes.SelectFileHandler(url).WriteFile(url.c_str(), data);

    if (m_listener && !url.empty() && url == m_cookiesResource)
        m_listener->OnCookiesResourceWritten(m_cookiesResource.c_str());
}

void* ResourceResponseImpl::GetBuffer(uint32_t size)
{
    if (m_buffer.region.GetAddress())
    {
        NEROVAST_LOG(Error, "The resource with shared memory id ", m_memoryName, " already has its buffer");
        return nullptr;
    }

    m_size = size;
    NEROVAST_LOG(Debug, "Creating shared memory object ", m_memoryName, " with size ", size);
    void* buffer = m_buffer.Create(SharedMemoryMode::CreateOnly, m_memoryName.c_str(), size);
    if (!buffer)
    {
        m_buffer = {};
        NEROVAST_LOG(Error, "Unable to create shared memory object for resource with size ", size,
                     " and with shared memory id ", m_memoryName);
    }
    return buffer;
}

void ResourceResponseImpl::HandTo(FileHandler& handler, const wchar_t* url, URLRequest& request)
{
    ++m_answersOwed;
    handler.ReadFile(url, &request, this);
}

void ResourceResponseImpl::SetResponseHeader(const char* name, const char* value)
{
    m_headers[OrEmpty(name)] = OrEmpty(value);
}

void ResourceResponseImpl::Close(Table& open, Table::iterator response, Orphans& orphans)
{
    if (response->second.m_answersOwed == 0)
    {
        open.erase(response);
        return;
    }

    // The node moves whole, so the game's pointer stays good, and so does a buffer it is still filling.
    ResourceResponseImpl& orphan = orphans.insert(open.extract(response))->second;
    orphan.m_orphans = &orphans;
}

void ResourceResponseImpl::Signal(uint32_t size, uint32_t defaultStatus)
{
    if (m_orphans)
    {
        // Nobody waits for this answer any more: the last one owed only ends the object.
        if (--m_answersOwed != 0)
            return;
        const auto [first, last] = m_orphans->equal_range(m_requestId);
        m_orphans->erase(
            std::find_if(first, last, [this](const auto& entry) { return &entry.second == this; }));
        return;
    }

    if (m_status == NoStatus)
        m_status = defaultStatus;
    m_rpc.Call(MessageId::ResourceResponse, m_requestId, size, m_headers, static_cast<int32_t>(m_status));
    m_answersOwed -= m_answersOwed != 0;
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
