// A queue of variable-sized nodes in shared memory, with one producer and one consumer in two processes.
// Messages are written into their node and read from it: nothing is copied on the way.
#pragma once

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/Foundation/Memory.h"
#include "Libraries/IPC/Detail/QueueLayout.h"
#include "Libraries/IPC/SharedMemory.h"

#include <atomic>
#include <bitset>
#include <optional>

namespace Nerovast::Detail
{

/// What both ends share. The other process can write anything anywhere in the queue, so an end goes by its
/// own record of sizes and positions, and checks a node with Reach() before it touches one it did not place.
class SMDataQueueBase : Pinned
{
public:
    bool IsAttached() const { return m_header != nullptr; }

    /// The share of the possible segments that exist, from 0 to 1.
    double GetFill() const;

protected:
    /// The side that passes `create` initialises the queue, and must come first.
    SMDataQueueBase(const char* name, bool create);
    ~SMDataQueueBase();

    struct Segment : MappedMemory
    {
        uint8_t* base = nullptr;
        uint32_t room = 0; ///< For nodes.
    };

    /// Maps the node's segment if need be. False when the node cannot be used: for good when it lies outside
    /// the queue's memory, which breaks the queue; for now when the allocator refused.
    bool Reach(NodeLocation location, uint32_t size);
    bool Break(const char* reason);

    /// Makes the next segment and returns its index.
    std::optional<uint32_t> CreateSegment(uint32_t size);
    NodeDescriptor PlaceNode(NodeLocation location, uint32_t capacity);

    /// The nodes that the segment still counts, or none when it counted none, which breaks the queue.
    std::optional<uint32_t> ReleaseNode(const NodeDescriptor& node);

    uint8_t* GetNode(NodeLocation location) const;
    uint8_t* GetData(NodeLocation location) const { return GetNode(location) + sizeof(NodeDescriptor); }
    std::atomic_ref<uint32_t> GetUseCount(uint32_t segment) const;
    std::atomic_ref<uint64_t> GetTailLocation() const;

    QueueHeader* m_header = nullptr;
    Semaphore m_semaphore;
    bool m_broken = false;
    uint64_t m_mappedRoom = 0; ///< Of all the segments mapped so far.

private:
    bool Initialize();
    bool MapSegment(uint32_t index);

    String m_name;
    MappedMemory m_headerMemory;

protected:
    Vector<Segment> m_segments;
};

/// Call order: GetSendNode(), Enqueue() as often as needed, Commit().
class SMDataQueueProducer : public SMDataQueueBase
{
public:
    SMDataQueueProducer(const char* name, bool create);
    ~SMDataQueueProducer() { Close(); }

    /// The data of a new pending node, which replaces one that was never committed. Null when full.
    void* GetSendNode(uint32_t size);

    /// Grows the pending node, moving it if it must. Null when full; the node then stays as it was.
    void* Enqueue(uint32_t extra);

    void Commit();
    void Close();

private:
    bool HasPending() const { return m_pending.location.segment != NoSegment; }
    void* SetPending(const NodeDescriptor& node);

    std::optional<NodeDescriptor> AllocateNode(uint32_t capacity);
    std::optional<NodeDescriptor> AllocateNodeInNewSegment(uint64_t capacity);
    std::optional<uint32_t> TakeFreeSegment(uint64_t nodeSize);
    void CollectUnusedSegments();

    NodeDescriptor m_tail;
    NodeDescriptor m_pending;
    Vector<uint32_t> m_inUse;
    Vector<uint32_t> m_free;
};

class SMDataQueueConsumer : public SMDataQueueBase
{
public:
    SMDataQueueConsumer(const char* name, bool create);

    /// From now until the next call, Dequeue() yields no more bytes of nodes than the segments that exist now
    /// can hold, however fast the other side commits meanwhile.
    void BeginPass();

    /// The next node's data and capacity, valid until the next call. Null when nothing new is committed, or
    /// when the pass has taken its share.
    const void* Dequeue(uint32_t& size);

private:
    /// Reach() that adds to the pass's room what a segment mapped now could already hold when it began.
    bool Map(NodeLocation location, uint32_t size);
    std::optional<NodeLocation> ReadLink();

    /// What is wrong with following the head's link to the node, or null.
    const char* FindDamage(const NodeDescriptor& node, NodeLocation next) const;

    NodeDescriptor m_head;
    bool m_headReached = false;

    uint64_t m_passRoom = UINT64_MAX; ///< What the pass may still take. Without a pass there is no end.
    uint32_t m_passSegments = 0;      ///< Those that existed when the pass began: only their room counts.

    /// Segments that still counted nodes when the head left them. A sound queue never leads back into one.
    std::bitset<MaxSegments> m_leftInUse;
};

} // namespace Nerovast::Detail
