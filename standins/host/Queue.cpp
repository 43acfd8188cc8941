/*
 * Carries messages between processes as a linked list of nodes in shared memory segments, with
 * both ends of the list in a shared header. Push() links a node behind the tail, and Pop() moves
 * the head on by one. The head node is already consumed, so head and tail at the same place mean
 * an empty queue. Neither takes a lock, so there must be no more than one pusher and one popper at
 * a time.
 */
#include "host/Queue.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace StandIn
{

constexpr uint32_t None = 1024;
constexpr uint32_t SegmentHeaderSize = 8;

struct Queue::Place
{
    uint32_t segment = None, offset = 0;
};

struct Queue::Node
{
    uint32_t size = 0;
    Place place, next;
};

// Both processes map this, so the layout is fixed: GetTailPlace() relies on tail.place lying at
// byte 24, behind the 20 bytes of head and the 4 of tail.size.
struct Queue::Header
{
    Node head, tail, pending;
    uint32_t reserved, segmentCount;
    char names[1024][48];
    uint8_t closed;
    LONG attached;
};

Queue::Queue(std::string name)
    : m_name(std::move(name)), m_memory(Memory::Open(m_name)), m_header(m_memory.At<Header>()),
      m_semaphore(CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, (m_name.substr(0, 12) + "_sem").c_str()))
{
    if (!m_memory)
        throw std::runtime_error("no queue named " + m_name);
    InterlockedIncrement(&m_header->attached);
}

Queue Queue::Create(const std::string& name)
{
    const Memory header = Memory::Create(name, sizeof(Header));
    Queue queue(name);
    queue.m_header->pending = {};
    queue.m_header->head = queue.m_header->tail = queue.AddNode({queue.FindEmptySegment(28), 0}, 28);
    return queue;
}

void Queue::Push(std::string_view data)
{
    const Node tail = m_header->tail;
    const auto size = static_cast<uint32_t>(sizeof(Node) + data.size());
    // A message of 100 bytes makes a node of 120. Behind the first node, which has 28, it gets
    // offset 28, and the one after it 148.
    Place place{tail.place.segment, tail.place.offset + tail.size};
    if (size > GetRoom(place.segment) - place.offset)
        place = {FindEmptySegment(size), 0};

    AddNode(place, size);
    data.copy(GetAddress(place) + sizeof(Node), data.size());

    // The link first, then the tail's place in one store: the consumer acts on that at once.
    std::memcpy(GetAddress(tail.place) + offsetof(Node, next), &place, sizeof(place));
    m_header->tail.size = size;
    GetTailPlace() = std::bit_cast<uint64_t>(place);
    ReleaseSemaphore(GetSemaphore(), 1, nullptr);
}

std::optional<std::string> Queue::Pop()
{
    const Place consumed = m_header->head.place;
    if (GetTailPlace() == std::bit_cast<uint64_t>(consumed))
        return {};

    Node node;
    // Read from the segment, because the copy in the header may have been made before the next
    // node was linked.
    std::memcpy(&node, GetAddress(consumed), sizeof(node));
    std::memcpy(&node, GetAddress(node.next), sizeof(node));
    m_header->head = node;
    // This comes after the last use of the consumed node, as a count of 0 lets FindEmptySegment()
    // hand the segment out again. The new head stays counted until the next Pop(), which protects
    // its data while it is copied.
    InterlockedDecrement(GetSegment(consumed.segment).At<LONG>(4));
    return std::string(GetAddress(node.place) + sizeof(Node), node.size - sizeof(Node));
}

bool Queue::IsClosed() const { return std::atomic_ref(m_header->closed) != 0; }

std::atomic_ref<uint64_t> Queue::GetTailPlace() const { return std::atomic_ref(*m_memory.At<uint64_t>(24)); }

Memory& Queue::GetSegment(uint32_t index)
{
    Memory& segment = m_segments[index];
    if (!segment && !(index < None && (segment = Memory::Open(m_header->names[index]))))
        throw std::runtime_error("no segment " + std::to_string(index) + " in queue " + m_name);
    return segment;
}

uint32_t Queue::GetRoom(uint32_t segment) { return *GetSegment(segment).At<uint32_t>() - SegmentHeaderSize; }

char* Queue::GetAddress(Place place)
{
    return GetSegment(place.segment).At<char>(SegmentHeaderSize + place.offset);
}

uint32_t Queue::FindEmptySegment(uint32_t nodeSize)
{
    const uint32_t count = m_header->segmentCount;
    for (uint32_t index = 0; index < count; ++index)
    {
        // A reused segment is filled from offset 0 again, so all its nodes must have been
        // consumed.
        if (std::atomic_ref(*GetSegment(index).At<LONG>(4)) == 0 && GetRoom(index) >= nodeSize)
            return index;
    }
    if (count == None)
        throw std::runtime_error("queue " + m_name + " is full");

    const std::string name = m_name + "_" + std::to_string(count);
    const uint32_t size = std::max(2 * nodeSize, 0x40000u);
    m_segments[count] = Memory::Create(name, size);
    *GetSegment(count).At<uint32_t>() = size;
    name.copy(m_header->names[count], 47);
    // Raised last, when the segment's size and name are in place.
    std::atomic_ref(m_header->segmentCount) = count + 1;
    return count;
}

Queue::Node Queue::AddNode(Place place, uint32_t size)
{
    const Node node{size, place, {}};
    InterlockedIncrement(GetSegment(place.segment).At<LONG>(4));
    std::memcpy(GetAddress(place), &node, sizeof(node));
    return node;
}

} // namespace StandIn
