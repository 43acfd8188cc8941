/*
 * Forwards each channel call to the shared implementation together with the channel's id, so a
 * Channel holds no queue state itself; one made by default has no implementation, and returns null
 * or does nothing.
 */
#include "Libraries/IPC/IPC.h"

#include "Libraries/IPC/Detail/IPCImpl.h"

namespace Nerovast::IPC
{

void* Channel::GetSendNode(uint64_t size) const { return m_ipc ? m_ipc->GetSendNode(m_id, size) : nullptr; }

void* Channel::Enqueue(uint64_t extra) const { return m_ipc ? m_ipc->Enqueue(m_id, extra) : nullptr; }

void Channel::Commit() const
{
    if (m_ipc)
        m_ipc->Commit(m_id);
}

void Channel::Receive() const
{
    if (m_ipc)
        m_ipc->Receive(m_id);
}

void Channel::Close() const
{
    if (m_ipc)
        m_ipc->Close(m_id);
}

IPC::IPC() : m_impl(Make<Detail::IPCImpl>(NEROVAST_TAG("IPC"))) {}

IPC::~IPC() = default;

void IPC::Connect(const ChannelId& id, IIPCListener* listener) { m_impl->Connect(id, listener); }

} // namespace Nerovast::IPC
