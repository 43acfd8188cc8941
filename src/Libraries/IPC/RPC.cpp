#include "Libraries/IPC/RPC.h"

#include "Libraries/Foundation/Logger.h"
#include "Libraries/IPC/Detail/RPCImpl.h"

namespace Nerovast::IPC
{

RPC::RPC(IPC* ipc, std::function<void()> onConnected, QueueStatusCallback onQueueStatus)
    : m_impl(
          Make<Detail::RPCImpl>(NEROVAST_TAG("RPC"), ipc, std::move(onConnected), std::move(onQueueStatus)))
{
}

RPC::~RPC() = default;

void RPC::Connect(const ChannelId& id) { m_impl->Connect(id); }

bool RPC::IsConnected() const { return m_impl->IsConnected(); }

void RPC::Close()
{
    Discard();
    m_impl->Close();
}

void RPC::RegisterHandler(MessageId id, RPCHandler handler)
{
    m_impl->RegisterHandler(static_cast<int32_t>(id), std::move(handler));
}

void RPC::KeepOnlyHandler(MessageId id) { m_impl->KeepOnlyHandler(static_cast<int32_t>(id)); }

void RPC::Update()
{
    m_impl->Receive();
    RunQueuedCalls();
}

void RPC::QueueWork(std::function<void()> work)
{
    List<std::function<void()>> queued;
    queued.push_back(std::move(work));
    const ScopedLock lock(m_callsLock);
    m_calls.splice(m_calls.end(), queued);
    m_hasCalls.store(true, std::memory_order_release);
}

void RPC::RunQueuedCalls()
{
    if (!m_hasCalls.load(std::memory_order_acquire) || m_isRunningCalls)
        return;

    // One at a time, out of the list before it runs: a call that raises leaves those behind it queued.
    const ScopedFlag running(m_isRunningCalls);
    for (;;)
    {
        List<std::function<void()>> call;
        {
            const ScopedLock lock(m_callsLock);
            if (m_calls.empty())
            {
                m_hasCalls.store(false, std::memory_order_relaxed);
                return;
            }
            call.splice(call.end(), m_calls, m_calls.begin());
        }
        call.front()();
    }
}

// Every message begins here, which keeps the order of the senders on all threads.
void RPC::OpenSendBuffer(Blob::BlobBuffer& buffer)
{
    RunQueuedCalls();
    if (std::exchange(m_openBuffer, &buffer))
        NEROVAST_LOG(Error,
                     "A message was begun before the previous one was ended! Losing the previous one!");
    buffer = m_impl->OpenSendBuffer();
}

void RPC::Commit()
{
    // A buffer that got no node holds nothing, and must not commit the node that an earlier one left behind.
    const Blob::BlobBuffer* buffer = std::exchange(m_openBuffer, nullptr);
    if (buffer && buffer->GetUsed() != 0)
        m_impl->Commit();
}

RPCMessage::~RPCMessage()
{
    if (IsOpen())
        m_rpc.Discard();
}

void RPCMessage::Begin(MessageId id, uint64_t argumentCount)
{
    m_buffer.AppendWord(0);
    Blob::WriteInteger(static_cast<int32_t>(id), m_buffer);
    m_arguments.Begin(Blob::Tag::Array, argumentCount);
}

void RPCMessage::Send()
{
    if (!IsOpen())
        return;

    // After a failed growth the length stays 0, by which the receiver knows to drop the frame.
    m_arguments.End();
    m_buffer.WriteAt(m_buffer.GetUsed() - Blob::WordSize, 0);
    m_rpc.Commit();
}

} // namespace Nerovast::IPC
