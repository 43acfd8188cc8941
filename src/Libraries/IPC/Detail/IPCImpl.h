#pragma once

#include "Libraries/IPC/Detail/SMDataQueue.h"
#include "Libraries/IPC/IPC.h"

namespace Nerovast::IPC::Detail
{

/// The registry of open channels behind IPC and Channel.
class IPCImpl : Pinned
{
public:
    /// `thisSide` makes the queues; the other side opens them and swaps their roles.
    bool OpenConnection(const ChannelId& id, IIPCListener* listener, bool thisSide);
    void Connect(const ChannelId& id, IIPCListener* listener);

    void* GetSendNode(const ChannelId& id, uint64_t size);
    void* Enqueue(const ChannelId& id, uint64_t extra);
    void Commit(const ChannelId& id);
    void Receive(const ChannelId& id);
    void Close(ChannelId id);

private:
    struct Connection
    {
        Connection(IIPCListener* listener, const char* producerName, const char* consumerName, bool create)
            : listener(listener), producer(producerName, create), consumer(consumerName, create)
        {
        }

        IIPCListener* listener;
        Nerovast::Detail::SMDataQueueProducer producer;
        Nerovast::Detail::SMDataQueueConsumer consumer;
    };

    Connection* Find(const ChannelId& id, const char* attempt);

    Map<ChannelId, Connection> m_connections;
    uint64_t m_closings = 0;
};

} // namespace Nerovast::IPC::Detail
