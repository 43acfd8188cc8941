/*
 * Keeps the open channels in a map by id and passes sends and receives on to each channel's two
 * queues. A sender takes a node, may enlarge it with Enqueue, and then commits it; Receive hands
 * waiting nodes to the listener. An id that is not open is reported by Find, and the call then has
 * no other effect. Listeners run inside these methods and may change the map, so no pointer into
 * it is trusted across such a call.
 */
#include "Libraries/IPC/Detail/IPCImpl.h"

#include "Libraries/Foundation/Logger.h"

namespace Nerovast::IPC::Detail
{

bool IPCImpl::OpenConnection(const ChannelId& id, IIPCListener* listener, bool thisSide)
{
    const UuidText producerName = ToText(thisSide ? id.first : id.second);
    const UuidText consumerName = ToText(thisSide ? id.second : id.first);

    // No queue is constructed for an id that is open already: that would wipe the messages in flight.
    const auto entry =
        m_connections.try_emplace(id, listener, producerName.data(), consumerName.data(), thisSide).first;
    // For an id that is already open, try_emplace changes nothing: the entry keeps its queues and
    // its first listener.
    if (entry->second.producer.IsAttached() && entry->second.consumer.IsAttached())
        return true;

    // Taken out of the map before the listener hears of it, so that a call made from
    // OnDisconnected finds no half-open entry. The queues themselves are destroyed on return.
    const auto failed = m_connections.extract(entry);
    NEROVAST_LOG(Warning, "Unable to establish connection [", producerName.data(), ";", consumerName.data(),
                 "]");
    if (listener)
        listener->OnDisconnected({this, id});
    return false;
}

void IPCImpl::Connect(const ChannelId& id, IIPCListener* listener)
{
    if (OpenConnection(id, listener, true) && listener)
        listener->OnConnected({this, id});
}

void* IPCImpl::GetSendNode(const ChannelId& id, uint64_t size)
{
    Connection* connection = Find(id, "trying to get a send node for id ");
    if (connection && size <= UINT32_MAX)
        return connection->producer.GetSendNode(static_cast<uint32_t>(size));
    // A missing channel was already reported by Find, so only an excessive size is left to report.
    if (connection)
        ReportAssertion("Node for sending exceeds maximum allowed size",
                        "Node max size: 2^32B; Actual size: ", size);
    return nullptr;
}

void* IPCImpl::Enqueue(const ChannelId& id, uint64_t extra)
{
    Connection* connection = Find(id, "trying to enqueue more on a node for id ");
    if (connection && extra <= UINT32_MAX)
        return connection->producer.Enqueue(static_cast<uint32_t>(extra));
    if (connection)
        ReportAssertion("Enqueue size exceeds maximum allowed size",
                        "Enqueue max size: 2^32B; Actual size: ", extra);
    return nullptr;
}

void IPCImpl::Commit(const ChannelId& id)
{
    if (Connection* connection = Find(id, "trying commit a node for id "))
        connection->producer.Commit();
}

void IPCImpl::Receive(const ChannelId& id)
{
    Connection* connection = Find(id, "trying to receive data through unregistered channel with id ");
    if (!connection)
        return;

    // The listener may close the channel from any of its calls, and even open it anew. The count spares a
    // look-up per node.
    const Channel channel(this, id);
    auto isOpen = [&, closings = m_closings]() mutable {
        if (m_closings == closings)
            return connection != nullptr;
        // Any close, even of another channel, leads here. The map is searched directly because a
        // channel closed by its own listener is no error, and a reopened one has a new consumer
        // that needs its own BeginPass.
        closings = m_closings;
        const auto entry = m_connections.find(id);
        connection = entry != m_connections.end() ? &entry->second : nullptr;
        if (connection)
            connection->consumer.BeginPass();
        return connection != nullptr;
    };

    if (IIPCListener* listener = connection->listener)
        listener->OnQueueStatus(channel, connection->producer.GetFill(), connection->consumer.GetFill());

    // A host that answers each message at once must not hold the game in here: what was sent during the pass
    // may wait for the next.
    if (isOpen())
        connection->consumer.BeginPass();

    uint32_t size = 0;
    // The node stays counted until the next Dequeue moves the head past it, so the data holds
    // during OnData as long as the channel stays open.
    while (const void* data = isOpen() ? connection->consumer.Dequeue(size) : nullptr)
    {
        if (connection->listener)
            connection->listener->OnData(channel, data, size);
    }
}

void IPCImpl::Close(ChannelId id)
{
    Connection* connection = Find(id, "trying to close unregistered channel ");
    if (!connection)
        return;

    // Copied because erasing destroys the connection. The count rises before OnClosed, so a
    // Receive further up the stack looks the id up again instead of using the dead pointer.
    IIPCListener* listener = connection->listener;
    connection->producer.Close();
    m_connections.erase(id);
    ++m_closings;
    if (listener)
        listener->OnClosed({this, id});
}

IPCImpl::Connection* IPCImpl::Find(const ChannelId& id, const char* attempt)
{
    const auto entry = m_connections.find(id);
    if (entry != m_connections.end())
        return &entry->second;
    ReportAssertion("no such channel", attempt, ToText(id.first).data(), ' ', ToText(id.second).data());
    return nullptr;
}

} // namespace Nerovast::IPC::Detail
