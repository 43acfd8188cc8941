// A queue of variable-sized nodes in shared memory, with one producer and one consumer in two processes.
// Messages are written into their node and read from it: nothing is copied on the way.
#pragma once

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/Foundation/Memory.h"
#include "Libraries/IPC/Detail/QueueLayout.h"
#include "Libraries/IPC/SharedMemory.h"

#include <array>
#include <atomic>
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
    void ReleaseNode(const NodeDescriptor& node) { --GetUseCount(node.location.segment); }

    uint8_t* GetNode(NodeLocation location) const;
    uint8_t* GetData(NodeLocation location) const { return GetNode(location) + sizeof(NodeDescriptor); }
    std::atomic_ref<uint32_t> GetUseCount(uint32_t segment) const;
    std::atomic_ref<uint64_t> GetTailLocation() const;

    QueueHeader* m_header = nullptr;
    Semaphore m_semaphore;
    bool m_broken = false;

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

    /// The next node's data and capacity, valid until the next call. Null when nothing new is committed.
    const void* Dequeue(uint32_t& size);

private:
    bool LeadsOnward(NodeLocation next, NodeLocation tail);
    void BeginStretch();

    NodeDescriptor m_head;
    NodeLocation m_lastTail;

    /// A stretch is what the consumer walks while the tail stays put. Each segment keeps the number of the
    /// stretch that last entered it, so that a new stretch forgets them all at once.
    uint32_t m_stretch = 0;
    std::array<uint32_t, MaxSegments> m_enteredIn{};
};

} // namespace Nerovast::Detail
