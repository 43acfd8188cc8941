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

void RPC::RunQueuedCalls()
{
    const ScopedLock lock(m_callsLock);
    for (; !m_calls.empty(); m_calls.pop_front())
        m_calls.front()();
}

void RPC::OpenSendBuffer(Blob::BlobBuffer& buffer)
{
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
