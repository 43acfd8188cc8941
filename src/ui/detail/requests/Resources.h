// A resource's bytes travel in named shared memory. The host chooses the name either way.
#pragma once

#include "Libraries/IPC/SharedMemory.h"
#include "Protocol/Records.h"
#include "ui/detail/requests/AsyncResponse.h"

#include <Nerovast/Resources.h>

#include <map>

namespace Nerovast::UI
{

/// One read. It keeps the memory until the host has read it and closes the request.
class ResourceResponseImpl final : public ResourceResponse, Pinned
{
public:
    /// The size that tells the host of a failure; no resource can be this large.
    static constexpr uint32_t FailureMark = 0xFFFFFFFF;

    /// The responses to the requests that the host has open, by request id.
    using Table = Map<uint32_t, ResourceResponseImpl>;

    /// Responses to requests that the host closed before the game answered them, kept for that answer since
    /// the game may still hold them. The host may reuse an id meanwhile, so one id may hold several.
    using Orphans =
        std::multimap<uint32_t, ResourceResponseImpl, std::less<>,
                      MemoryManagement::STLAllocator<std::pair<const uint32_t, ResourceResponseImpl>>>;

    /// Ends the response at once when the game owes it no answer, else once the game has given them all.
    static void Close(Table& open, Table::iterator response, Orphans& orphans);

    ResourceResponseImpl(IPC::RPC& rpc, uint32_t requestId, String memoryName)
        : m_rpc(rpc), m_requestId(requestId), m_memoryName(std::move(memoryName))
    {
    }

    /// The handler owes an answer for each time, since it may keep the response each time.
    void HandTo(FileHandler& handler, const wchar_t* url, URLRequest& request);

    void* GetBuffer(uint32_t size) override;
    void SignalSuccess() override { Signal(m_size, 200); }
    void SignalFailure() override { Signal(FailureMark, 404); }
    void SetResponseHeader(const char* name, const char* value) override;
    void SetStatus(uint32_t status) override { m_status = status; }

private:
    static constexpr uint32_t NoStatus = 0xFFFFFFFF;

    void Signal(uint32_t size, uint32_t defaultStatus);

    IPC::RPC& m_rpc;
    const uint32_t m_requestId;
    const String m_memoryName;
    MappedMemory m_buffer;
    uint32_t m_size = 0;
    uint32_t m_status = NoStatus;
    Protocol::HeaderMap m_headers;
    uint32_t m_answersOwed = 0;
    Orphans* m_orphans = nullptr; ///< Set once the host has closed the request unanswered.
};

/// One write.
class ResourceDataImpl final : public Detail::AsyncResponse<ResourceDataImpl>, public ResourceData
{
public:
    ResourceDataImpl(uint32_t requestId, uint32_t size, String memoryName)
        : m_requestId(requestId), m_size(size), m_memoryName(std::move(memoryName))
    {
    }

    const void* GetBuffer() override;
    uint32_t GetSize() const override { return m_size; }
    void SignalSuccess() override;
    void SignalFailure() override;

private:
    const uint32_t m_requestId;
    const uint32_t m_size;
    const String m_memoryName;
    MappedMemory m_buffer;
};

} // namespace Nerovast::UI
