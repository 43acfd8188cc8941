// One direction of a channel as it lies in shared memory. The host compiles its own copy of all this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Nerovast::Detail
{

inline constexpr uint32_t MaxSegments = 1024;
inline constexpr uint32_t NoSegment = MaxSegments;
inline constexpr uint32_t MinSegmentSize = 0x40000;

/// A new segment is twice as large as the data it is made for, and its size must fit 32 bits.
inline constexpr uint32_t MaxNodeCapacity = 0x7FFFFFFF;

struct NodeLocation
{
    uint32_t segment = NoSegment;
    uint32_t offset = 0; ///< From the end of the SegmentHeader.

    bool operator==(const NodeLocation&) const = default;
};

/// Precedes the data of every node. Nodes are packed, so a descriptor may lie at any address.
struct NodeDescriptor
{
    uint32_t size = 0; ///< This descriptor and the data.
    NodeLocation location;
    NodeLocation next;

    uint32_t GetCapacity() const { return size - sizeof(NodeDescriptor); }
    uint64_t GetEnd() const { return uint64_t{location.offset} + size; }
};

struct SegmentHeader
{
    uint32_t size;     ///< This header and the nodes.
    uint32_t useCount; ///< Nodes placed and not yet released. Both sides change it, and never below 0.
};

struct QueueHeader
{
    NodeDescriptor head;    ///< Consumed last. The consumer writes it.
    NodeDescriptor tail;    ///< Committed last, after its link; may be written in parts. Head on it: empty.
    NodeDescriptor pending; ///< Being written.
    uint32_t reserved;
    uint32_t segmentCount;
    char segmentNames[MaxSegments][48];
    uint8_t closed;
    uint32_t attachCount; ///< Both sides change it.
};

inline constexpr size_t TailLocationOffset = offsetof(QueueHeader, tail) + offsetof(NodeDescriptor, location);

static_assert(sizeof(NodeDescriptor) == 20 && offsetof(NodeDescriptor, next) == 12);
static_assert(sizeof(SegmentHeader) == 8);
static_assert(offsetof(QueueHeader, pending) == 40 && offsetof(QueueHeader, segmentCount) == 64);
static_assert(offsetof(QueueHeader, closed) == 49'220 && offsetof(QueueHeader, attachCount) == 49'224);
static_assert(sizeof(QueueHeader) == 49'228);
static_assert(TailLocationOffset == 24, "aligned, so that one atomic store publishes it");

} // namespace Nerovast::Detail
