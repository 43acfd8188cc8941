// Channels: two queues that join two processes. Nothing here waits or locks; one thread uses it at a time.
#pragma once

#include "Libraries/Foundation/Memory.h"
#include "Libraries/IPC/ChannelId.h"

namespace Nerovast::IPC
{

namespace Detail
{
class IPCImpl;
}

/// Names one channel; copied freely. Using it once the channel is closed is reported and does nothing.
class Channel
{
public:
    Channel() = default;
    Channel(Detail::IPCImpl* ipc, const ChannelId& id) : m_ipc(ipc), m_id(id) {}

    /// Both return the pending node's data, or null when the queue is full.
    void* GetSendNode(uint64_t size) const;
    void* Enqueue(uint64_t extra) const;
    void Commit() const;

    /// Hands the listener everything that has arrived, and what arrives meanwhile.
    void Receive() const;
    void Close() const;

private:
    Detail::IPCImpl* m_ipc = nullptr;
    ChannelId m_id;
};

class IIPCListener
{
public:
    virtual ~IIPCListener() = default;

    /// One node, valid during the call. `size` is its capacity, which may exceed what was written.
    virtual void OnData(const Channel& channel, const void* data, uint32_t size) = 0;
    virtual void OnClosed(const Channel& channel) = 0;
    virtual void OnConnected(const Channel& channel) = 0;

    /// The channel could not be opened.
    virtual void OnDisconnected(const Channel& channel) = 0;

    /// Before each receive pass; both from 0 to 1.
    virtual void OnQueueStatus(const Channel& channel, double sendFill, double receiveFill) = 0;
};

/// Owns the open channels, and closes them without telling their listeners when it ends.
class IPC
{
public:
    IPC();
    ~IPC();

    /// Makes the channel's queues; the other process opens them afterwards.
    void Connect(const ChannelId& id, IIPCListener* listener);

private:
    Owned<Detail::IPCImpl> m_impl;
};

} // namespace Nerovast::IPC
