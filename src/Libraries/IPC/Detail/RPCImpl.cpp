/*
 * Turns received nodes into handler calls and opens buffers for sending. A node holds a length
 * word, then a message id and an argument array; OnData checks these in turn before it calls the
 * handler. Handlers live in a hash table, with direct pointers for small ids that must be rebuilt
 * whenever the table changes.
 */
#include "Libraries/IPC/Detail/RPCImpl.h"

#include "Libraries/Foundation/Logger.h"

namespace Nerovast::IPC::Detail
{
namespace
{

constexpr uint64_t InitialNodeSize = 256;

// The table marks its own buckets with these two.
constexpr int32_t EmptyKey = -1;
constexpr int32_t DeletedKey = -2;

bool IsUsable(int32_t id) { return id != EmptyKey && id != DeletedKey; }

} // namespace

RPCImpl::RPCImpl(IPC* ipc, std::function<void()> onConnected, QueueStatusCallback onQueueStatus)
    : m_ipc(ipc), m_onConnected(std::move(onConnected)), m_onQueueStatus(std::move(onQueueStatus))
{
    // dense_hash_map needs its empty key before the first insertion and its deleted key before the
    // first erasure.
    m_handlers.set_empty_key(EmptyKey);
    m_handlers.set_deleted_key(DeletedKey);
}

void RPCImpl::Close()
{
    // The flag is cleared first, so a repeated or nested Close does nothing.
    if (std::exchange(m_connected, false))
        m_channel.Close();
}

void RPCImpl::RegisterHandler(int32_t id, RPCHandler handler)
{
    // insert keeps an existing entry: the first handler registered for an id stays.
    if (IsUsable(id))
        m_handlers.insert({id, std::move(handler)});
    IndexHandlers();
}

void RPCImpl::KeepOnlyHandler(int32_t id)
{
    // One by one, because clearing the table would allocate, and this runs at shutdown.
    for (auto entry = m_handlers.begin(); entry != m_handlers.end(); ++entry)
    {
        // Erasing only marks the bucket as deleted, so the iterator can still advance.
        if (entry->first != id)
            m_handlers.erase(entry);
    }
    IndexHandlers();
}

void RPCImpl::IndexHandlers()
{
    // An insertion may have moved every handler.
    m_directHandlers.fill(nullptr);
    for (const auto& [id, handler] : m_handlers)
    {
        if (id >= 0 && id < DirectIds)
            m_directHandlers[id] = &handler;
    }
}

const RPCHandler* RPCImpl::FindOtherHandler(int32_t id) const
{
    const auto entry = IsUsable(id) ? m_handlers.find(id) : m_handlers.end();
    return entry != m_handlers.end() ? &entry->second : nullptr;
}

Blob::BlobBuffer RPCImpl::OpenSendBuffer()
{
    // The buffer's capacity must equal the node size asked for, since growth is reckoned from it:
    // the first Enqueue adds at least 256 bytes. The callback holds this object, which must
    // outlive the buffer.
    return {m_channel.GetSendNode(InitialNodeSize), InitialNodeSize,
            [this](uint64_t extra) { return m_channel.Enqueue(extra); }};
}

void RPCImpl::OnData(const Channel&, const void* data, uint32_t size)
{
    const uint64_t length = size >= Blob::WordSize ? LoadUnaligned<uint64_t>(data) : 0;
    // The size test comes first, or the subtraction would wrap. A 256-byte node allows a length up
    // to 248; bytes beyond the length are ignored.
    if (size < Blob::WordSize || length > size - Blob::WordSize)
    {
        ReportAssertion("message frame does not fit its node", "length ", length, ", node size ", size);
        return;
    }

    Blob::BlobReader frame({static_cast<const uint8_t*>(data) + Blob::WordSize, length});
    int32_t id = EmptyKey;
    if (!frame.ReadInteger(id))
        return;
    const RPCHandler* handler = FindHandler(id);
    if (!handler)
        return;

    const Blob::Item arguments = frame.Peek();
    if (arguments.GetTag() == Blob::Tag::Array)
        (*handler)(arguments.GetSequence());
    else
        ReportAssertion("message frame holds no argument array", "message id ", id);
}

void RPCImpl::OnConnected(const Channel& channel)
{
    m_channel = channel;
    if (m_onConnected)
        m_onConnected();
    // Set after the callback, which can already use m_channel but still sees IsConnected() as
    // false.
    m_connected = true;
}

void RPCImpl::OnDisconnected(const Channel&)
{
    NEROVAST_LOG(Error, "The ipc channel has been disconnected");
    Close();
}

void RPCImpl::OnQueueStatus(const Channel&, double sendFill, double receiveFill)
{
    if (m_onQueueStatus)
        m_onQueueStatus(sendFill, receiveFill);
}

} // namespace Nerovast::IPC::Detail
