// A resource's bytes travel in named shared memory. The host chooses the name either way.
#pragma once

#include "Libraries/IPC/SharedMemory.h"
#include "Protocol/Records.h"
#include "ui/detail/requests/AsyncResponse.h"

#include <Nerovast/Resources.h>

#include <deque>

namespace Nerovast::UI
{

class ResourceResponseImpl;

namespace Detail
{

/// What an open read holds for the host: the memory under the host's name, and the answer so far.
struct ResourceRead : Pinned
{
    static constexpr uint32_t NoStatus = 0xFFFFFFFF;

    ResourceRead(IPC::RPC& rpc, uint32_t requestId, String memoryName, const FileHandler& handler,
                 ResourceResponseImpl& response)
        : rpc(rpc), requestId(requestId), memoryName(std::move(memoryName)), handler(handler),
          response(response)
    {
    }

    IPC::RPC& rpc;
    const uint32_t requestId;
    const String memoryName;
    const FileHandler& handler; ///< The one that answers this read, chosen by its first ask.
    ResourceResponseImpl& response;
    SharedMemoryPtr memory; ///< Keeps the name for the host until it closes the read.
    MappedView buffer;
    uint32_t capacity = 0; ///< The bytes of the buffer, which cannot grow: the host may hold it already.
    uint32_t size = 0;
    uint32_t status = NoStatus; ///< As the game set it; each answer without one says 200 or 404 alone.
    Protocol::HeaderMap headers;
    bool isFilling = false;          ///< The game has its buffer and has not answered since.
    bool hasAskedForNothing = false; ///< The system has refused the read memory of 0 bytes once already.
};

} // namespace Detail

/// One read, as the game holds it. The game cannot see the host close a read, so this stays safe to call
/// until the context ends; a close takes away all that nobody needs any more, and then nothing goes out.
class ResourceResponseImpl final : public ResourceResponse, Pinned
{
public:
    /// The size that tells the host of a failure; no resource can be this large.
    static constexpr uint32_t FailureMark = 0xFFFFFFFF;

    void* GetBuffer(uint32_t size) override;
    void SignalSuccess() override { Signal(true); }
    void SignalFailure() override { Signal(false); }
    void SetResponseHeader(const char* name, const char* value) override;
    void SetStatus(uint32_t status) override;

    /// Drops the size, the headers and the status of earlier answers, for a handler that answers each ask
    /// whole.
    void ForgetAnswer();

private:
    friend class ResourceReads;

    void Signal(bool succeeded);
    static void* GetBufferAgain(Detail::ResourceRead& read, uint32_t size);

    Detail::ResourceRead* m_read = nullptr; ///< Null once the host has closed the read.
    MappedView m_unanswered; ///< The buffer of a closed read, which the game fills until it answers.
};

/// The reads of one context: those that the host has open, and every response that the game was handed.
class ResourceReads
{
public:
    /// The response to a read that `handler` is to answer. An id that is open already keeps its response,
    /// and the new name is dropped; null when another handler answers that read.
    ResourceResponseImpl* Open(IPC::RPC& rpc, uint32_t requestId, const String& memoryName,
                               const FileHandler& handler);

    /// False when no read is open under the id.
    bool Close(uint32_t requestId);

private:
    Map<uint32_t, Detail::ResourceRead> m_open;

    // A deque keeps its elements in place, about twenty to a block.
    std::deque<ResourceResponseImpl, MemoryManagement::STLAllocator<ResourceResponseImpl>> m_responses;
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
