#pragma once

#include "Libraries/IPC/RPC.h"

#include <sparsehash/dense_hash_map>

#include <array>

namespace Nerovast::IPC::Detail
{

/// STLAllocator with the members that sparsehash, which predates allocator_traits, looks for.
template <class T>
struct HashAllocator : MemoryManagement::STLAllocator<T>
{
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using pointer = T*;
    using const_pointer = const T*;
    using reference = T&;
    using const_reference = const T&;

    template <class U>
    struct rebind
    {
        using other = HashAllocator<U>;
    };

    size_t max_size() const { return SIZE_MAX / sizeof(T); }
};

/// The channel's listener: checks each frame and hands its arguments to the handler of its id.
class RPCImpl final : public IIPCListener, Pinned
{
public:
    RPCImpl(IPC* ipc, std::function<void()> onConnected, QueueStatusCallback onQueueStatus);
    ~RPCImpl() override { Close(); }

    void Connect(const ChannelId& id) { m_ipc->Connect(id, this); }
    bool IsConnected() const { return m_connected; }
    void Close();

    void RegisterHandler(int32_t id, RPCHandler handler);
    void KeepOnlyHandler(int32_t id);

    void Receive() { m_channel.Receive(); }
    Blob::BlobBuffer OpenSendBuffer();
    void Commit() { m_channel.Commit(); }

private:
    void OnData(const Channel& channel, const void* data, uint32_t size) override;
    void OnClosed(const Channel&) override {}
    void OnConnected(const Channel& channel) override;
    void OnDisconnected(const Channel& channel) override;
    void OnQueueStatus(const Channel& channel, double sendFill, double receiveFill) override;

    /// Points each id below DirectIds at its handler in the table, after every change to the table.
    void IndexHandlers();
    const RPCHandler* FindHandler(int32_t id) const
    {
        return id >= 0 && id < DirectIds ? m_directHandlers[id] : FindOtherHandler(id);
    }
    const RPCHandler* FindOtherHandler(int32_t id) const;

    /// The protocol's ids are small: these are found without hashing.
    static constexpr int32_t DirectIds = 128;

    IPC* m_ipc;
    std::function<void()> m_onConnected;
    QueueStatusCallback m_onQueueStatus;
    Channel m_channel;
    bool m_connected = false;
    google::dense_hash_map<int32_t, RPCHandler, std::hash<int32_t>, std::equal_to<>,
                           HashAllocator<std::pair<const int32_t, RPCHandler>>>
        m_handlers;
    std::array<const RPCHandler*, DirectIds> m_directHandlers{};
};

} // namespace Nerovast::IPC::Detail
