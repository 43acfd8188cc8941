#include "Libraries/IPC/Detail/SMDataQueue.h"

#include "Libraries/Foundation/Logger.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace Nerovast::Detail
{

SMDataQueueBase::SMDataQueueBase(const char* name, bool create) : m_name(name)
{
    // All the room the table can need, taken now: sending and receiving never raise.
    m_segments.resize(MaxSegments);

    m_header = reinterpret_cast<QueueHeader*>(
        m_headerMemory.Create(SharedMemoryMode::OpenOrCreate, name, sizeof(QueueHeader)));

    char semaphoreName[17];
    std::snprintf(semaphoreName, sizeof(semaphoreName), "%.12s_sem", name);
    m_semaphore.Create(semaphoreName, 0);

    if (m_header && create && !Initialize())
        m_header = nullptr;
    if (m_header)
        ++std::atomic_ref(m_header->attachCount);
}

SMDataQueueBase::~SMDataQueueBase()
{
    if (m_header)
        --std::atomic_ref(m_header->attachCount);
}

bool SMDataQueueBase::Initialize()
{
    new (m_header) QueueHeader();
    if (!CreateSegment(MinSegmentSize))
        return false;

    // Head and tail always name a node, so the queue starts with one that counts as consumed.
    m_header->head = m_header->tail = PlaceNode({0, 0}, 8);
    return true;
}

double SMDataQueueBase::GetFill() const
{
    return std::min(std::atomic_ref(m_header->segmentCount).load(), MaxSegments) / double{MaxSegments};
}

bool SMDataQueueBase::Reach(NodeLocation location, uint32_t size)
{
    if (location.segment >= MaxSegments)
        return Break("a node names no segment");
    if (!m_segments[location.segment].base && !MapSegment(location.segment))
        return false;
    if (size < sizeof(NodeDescriptor) || uint64_t{location.offset} + size > m_segments[location.segment].room)
        return Break("a node lies outside its segment");
    return true;
}

bool SMDataQueueBase::Break(const char* reason)
{
    NEROVAST_LOG(Error, "IPC queue ", m_name, " is corrupt and carries no more messages: ", reason);
    m_broken = true;
    return false;
}

bool SMDataQueueBase::MapSegment(uint32_t index)
{
    char name[sizeof(QueueHeader::segmentNames[0])];
    std::memcpy(name, m_header->segmentNames[index], sizeof(name));
    if (index >= std::atomic_ref(m_header->segmentCount).load() || !std::memchr(name, '\0', sizeof(name)))
        return Break("a node lies in a segment that was never made");

    Segment segment;
    segment.memory.ResetOpen(SharedMemoryMode::OpenOnly, name, ReadWrite);
    if (!segment.memory.HasName())
        return !segment.memory.IsEmpty() && Break("a segment cannot be opened");

    const auto map = [&](uint32_t size) {
        segment.region = MappedRegion::Create(segment.memory, ReadWrite, 0, size);
        segment.base = segment.region.GetAddress();
        return segment.base || (!segment.region.IsEmpty() && Break("a segment cannot be mapped"));
    };

    // The size is in the segment, and every segment has at least the smallest size.
    if (!map(MinSegmentSize))
        return false;
    const uint32_t size = LoadUnaligned<SegmentHeader>(segment.base).size;
    if (size > MinSegmentSize && !map(size))
        return false;

    segment.room = size - std::min<uint32_t>(size, sizeof(SegmentHeader));
    m_mappedRoom += segment.room;
    m_segments[index] = std::move(segment);
    return true;
}

std::optional<uint32_t> SMDataQueueBase::CreateSegment(uint32_t size)
{
    const std::atomic_ref segmentCount(m_header->segmentCount);
    const uint32_t index = segmentCount.load();
    if (index >= MaxSegments || m_segments[index].base)
        return {};

    char name[sizeof(QueueHeader::segmentNames[0])] = {};
    std::snprintf(name, sizeof(name), "%s_%d", m_name.c_str(), static_cast<int>(index));
    Segment segment;
    segment.base = segment.Create(SharedMemoryMode::CreateOnly, name, size);
    if (!segment.base)
        return {};
    segment.room = size - sizeof(SegmentHeader);

    // The count comes last: it tells the other side that the name and the segment are there.
    StoreUnaligned(segment.base, SegmentHeader{size, 0});
    std::memcpy(m_header->segmentNames[index], name, sizeof(name));
    m_mappedRoom += segment.room;
    m_segments[index] = std::move(segment);
    segmentCount.store(index + 1);
    return index;
}

NodeDescriptor SMDataQueueBase::PlaceNode(NodeLocation location, uint32_t capacity)
{
    const NodeDescriptor node{capacity + uint32_t{sizeof(NodeDescriptor)}, location, {}};
    ++GetUseCount(location.segment);
    StoreUnaligned(GetNode(location), node);
    return node;
}

std::optional<uint32_t> SMDataQueueBase::ReleaseNode(const NodeDescriptor& node)
{
    // One locked subtraction, as cheap as it gets. A count found at 0 was lowered by the other side, under a
    // node that is still there: it is put back at once, and never stays wrapped.
    const std::atomic_ref useCount = GetUseCount(node.location.segment);
    if (const uint32_t count = useCount.fetch_sub(1); count != 0)
        return count - 1;
    useCount.fetch_add(1);
    return Break("a segment counts fewer nodes than it holds"), std::nullopt;
}

uint8_t* SMDataQueueBase::GetNode(NodeLocation location) const
{
    return m_segments[location.segment].base + sizeof(SegmentHeader) + location.offset;
}

std::atomic_ref<uint32_t> SMDataQueueBase::GetUseCount(uint32_t segment) const
{
    return std::atomic_ref(reinterpret_cast<SegmentHeader*>(m_segments[segment].base)->useCount);
}

std::atomic_ref<uint64_t> SMDataQueueBase::GetTailLocation() const
{
    return std::atomic_ref(
        *reinterpret_cast<uint64_t*>(m_headerMemory.region.GetAddress() + TailLocationOffset));
}

SMDataQueueProducer::SMDataQueueProducer(const char* name, bool create) : SMDataQueueBase(name, create)
{
    m_inUse.reserve(MaxSegments);
    m_free.reserve(MaxSegments);
    if (!m_header)
        return;

    m_tail = m_header->tail;
    if (create)
        m_inUse.push_back(0);
}

void* SMDataQueueProducer::GetSendNode(uint32_t size)
{
    const auto node = m_header && !m_broken ? AllocateNode(size) : std::nullopt;
    return node ? SetPending(*node) : nullptr;
}

void* SMDataQueueProducer::Enqueue(uint32_t extra)
{
    if (!HasPending())
        return nullptr;

    if (m_pending.GetEnd() + extra <= m_segments[m_pending.location.segment].room)
    {
        m_pending.size += extra;
        StoreUnaligned(GetNode(m_pending.location), m_pending);
        m_header->pending = m_pending;
        return GetData(m_pending.location);
    }

    const auto moved = AllocateNodeInNewSegment(uint64_t{m_pending.GetCapacity()} + extra);
    if (!moved)
        return nullptr;
    std::memmove(GetData(moved->location), GetData(m_pending.location), m_pending.GetCapacity());
    return SetPending(*moved);
}

void* SMDataQueueProducer::SetPending(const NodeDescriptor& node)
{
    if (HasPending())
        ReleaseNode(m_pending);
    m_header->pending = m_pending = node;
    return GetData(node.location);
}

void SMDataQueueProducer::Commit()
{
    if (!HasPending())
        return;

    // Link before tail: the consumer follows the link as soon as it sees the tail move.
    StoreUnaligned(GetNode(m_tail.location) + offsetof(NodeDescriptor, next), m_pending.location);
    m_tail = std::exchange(m_pending, {});
    m_header->tail.size = m_tail.size;
    m_header->tail.next = m_tail.next;
    GetTailLocation().store(std::bit_cast<uint64_t>(m_tail.location), std::memory_order_release);

    m_header->pending = m_pending;
    m_semaphore.Release();
}

void SMDataQueueProducer::Close()
{
    if (m_header && std::atomic_ref(m_header->closed).exchange(1) == 0)
        m_semaphore.Release();
}

std::optional<NodeDescriptor> SMDataQueueProducer::AllocateNode(uint32_t capacity)
{
    if (!Reach(m_tail.location, m_tail.size))
        return {};

    const uint32_t segment = m_tail.location.segment;
    if (m_tail.GetEnd() + sizeof(NodeDescriptor) + capacity <= m_segments[segment].room)
        return PlaceNode({segment, static_cast<uint32_t>(m_tail.GetEnd())}, capacity);
    return AllocateNodeInNewSegment(capacity);
}

std::optional<NodeDescriptor> SMDataQueueProducer::AllocateNodeInNewSegment(uint64_t capacity)
{
    if (capacity > MaxNodeCapacity)
        return {};

    const uint64_t nodeSize = sizeof(NodeDescriptor) + capacity;
    auto segment = TakeFreeSegment(nodeSize);
    if (!segment)
    {
        // Without a second search, one small free segment would hide all the large ones for good.
        CollectUnusedSegments();
        segment = TakeFreeSegment(nodeSize);
    }
    if (!segment)
        segment = CreateSegment(std::max(static_cast<uint32_t>(2 * capacity), MinSegmentSize));
    if (!segment)
        return {};

    m_inUse.push_back(*segment);
    return PlaceNode({*segment, 0}, static_cast<uint32_t>(capacity));
}

std::optional<uint32_t> SMDataQueueProducer::TakeFreeSegment(uint64_t nodeSize)
{
    const auto found =
        std::ranges::find_if(m_free, [&](uint32_t i) { return m_segments[i].room >= nodeSize; });
    if (found == m_free.end())
        return {};
    const uint32_t segment = *found;
    m_free.erase(found);
    return segment;
}

void SMDataQueueProducer::CollectUnusedSegments()
{
    std::erase_if(m_inUse, [&](uint32_t segment) {
        const bool unused = GetUseCount(segment).load() == 0;
        if (unused)
            m_free.push_back(segment);
        return unused;
    });
}

SMDataQueueConsumer::SMDataQueueConsumer(const char* name, bool create) : SMDataQueueBase(name, create)
{
    if (m_header)
        m_head = m_header->head;
}

void SMDataQueueConsumer::BeginPass()
{
    // Every node committed by now lies in one of these segments, and no two of them overlap.
    if (m_header)
        m_passSegments = std::min(std::atomic_ref(m_header->segmentCount).load(), MaxSegments);
    m_passRoom = m_mappedRoom;
}

bool SMDataQueueConsumer::Map(NodeLocation location, uint32_t size)
{
    const uint64_t mapped = m_mappedRoom;
    const bool reached = Reach(location, size);
    if (location.segment < m_passSegments)
        m_passRoom += m_mappedRoom - mapped;
    return reached;
}

const void* SMDataQueueConsumer::Dequeue(uint32_t& size)
{
    const auto next = m_header && !m_broken ? ReadLink() : std::nullopt;
    if (!next || !Map(*next, sizeof(NodeDescriptor)))
        return nullptr;
    const auto node = LoadUnaligned<NodeDescriptor>(GetNode(*next));
    if (const char* damage = FindDamage(node, *next))
        return Break(damage), nullptr;
    if (node.size > m_passRoom)
        return nullptr;
    m_passRoom -= node.size;

    // Released only now that its link has been read: the producer may reuse the memory at once.
    m_header->head = node;
    const NodeDescriptor left = std::exchange(m_head, node);
    const auto stillCounted = ReleaseNode(left);
    if (!stillCounted)
        return nullptr;
    if (left.location.segment != node.location.segment && *stillCounted > 0)
        m_leftInUse[left.location.segment] = true;

    size = node.GetCapacity();
    return GetData(*next);
}

// The other side links a node before it moves the tail, and may write either in parts, in any order. Once the
// head's link has begun to change, the tail has stood whole at the head, so a tail that has left the head
// tells that the link is whole. The tail alone could not: a half-written one may name any node at all.
std::optional<NodeLocation> SMDataQueueConsumer::ReadLink()
{
    const auto isTailAtHead = [this] {
        return std::bit_cast<NodeLocation>(GetTailLocation().load(std::memory_order_acquire)) ==
               m_head.location;
    };
    if (isTailAtHead())
        return {};
    // Each head that follows was checked as the node it was.
    if (!m_headReached && !(m_headReached = Map(m_head.location, m_head.size)))
        return {};
    uint8_t* link = GetNode(m_head.location) + offsetof(NodeDescriptor, next);
    if (LoadUnaligned<uint32_t>(link) == NoSegment)
        return {};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (isTailAtHead())
        return {};

    auto next = LoadUnaligned<NodeLocation>(link);
    next.segment %= MaxSegments;
    StoreUnaligned(link, next.segment);
    return next;
}

// A sound chain runs through each segment in one stretch: a node goes right behind the tail or at the start
// of a segment that counts no nodes, and the head keeps one counted in its own. Each node that a link reaches
// is counted until the head has left it, and once the head has left a segment, what it still counts is held
// for good (a producer releases a moved or abandoned node before it links the next). So a link anywhere but
// right behind its node within a segment, into another segment past its start, into a segment that counts too
// few nodes, or into one that the head left while it counted some, skips messages, leads into released memory
// or goes round in a circle: followed, it would hand the game old messages for as long as the producer sends.
const char* SMDataQueueConsumer::FindDamage(const NodeDescriptor& node, NodeLocation next) const
{
    if (node.location != next)
        return "its nodes are wrongly linked";
    if (node.size < sizeof(NodeDescriptor) ||
        uint64_t{next.offset} + node.size > m_segments[next.segment].room)
        return "a node lies outside its segment";

    const uint32_t counted = GetUseCount(next.segment).load();
    if (next.segment == m_head.location.segment)
    {
        if (next.offset != m_head.GetEnd())
            return next.offset < m_head.GetEnd() ? "a link leads backwards" : "a link skips nodes";
        return counted < 2 ? "a link leads into released nodes" : nullptr;
    }
    if (next.offset != 0)
        return "a link leads into another segment past its start";
    if (m_leftInUse[next.segment])
        return "a link leads back into a segment that was left in use";
    return counted < 1 ? "a link leads into a segment that counts no nodes" : nullptr;
}

} // namespace Nerovast::Detail
