#pragma once

#include "host/Memory.h"

#include <atomic>
#include <map>
#include <optional>

namespace StandIn
{

/// One queue of a channel, as docs/host-protocol.md describes it. An object either pushes or pops.
/// It trusts the other side, copies every message, and raises std::runtime_error when it cannot go on.
class Queue
{
public:
    /// Opens a queue that the other side has made.
    explicit Queue(std::string name);
    static Queue Create(const std::string& name);

    void Push(std::string_view data);

    /// The whole data of the next node, which may be more than was written into it.
    std::optional<std::string> Pop();

    /// Released once for each message, and once when the producer closes.
    HANDLE GetSemaphore() const { return m_semaphore.get(); }
    bool IsClosed() const;

private:
    struct Place;
    struct Node;
    struct Header;

    std::atomic_ref<uint64_t> GetTailPlace() const;
    Memory& GetSegment(uint32_t index);
    uint32_t GetRoom(uint32_t segment);
    char* GetAddress(Place place);
    uint32_t FindEmptySegment(uint32_t nodeSize);
    Node AddNode(Place place, uint32_t size);

    std::string m_name;
    Memory m_memory;
    Header* m_header;
    Handle m_semaphore;
    std::map<uint32_t, Memory> m_segments;
};

} // namespace StandIn
