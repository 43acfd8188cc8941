// The queue with damage: between the sends and receives of both ends, the other process writes what it likes
// into the header, the segment headers, the links and the descriptors of nodes. Whatever it writes, neither
// end may touch memory outside the queue, hand out a node that does not lie inside a segment, or stop
// returning.
#include "QueueHarness.h"

#include <algorithm>

using namespace Nerovast;

namespace
{

constexpr uint32_t MaxSegmentIndex = 8; // Damage goes to the segments that traffic this short makes.
constexpr size_t MostReceived =
    4096; // A pass over a circle is another finding's business; this one bounds it.

class Damage
{
public:
    explicit Damage(FuzzedDataProvider& input) : m_input(input), m_queue(input.ConsumeBool()) {}

    void Run()
    {
        for (int step = 0; step < 128 && m_input.remaining_bytes() > 0; ++step)
        {
            switch (m_input.ConsumeIntegralInRange(0, 6))
            {
            case 0:
                Send();
                break;
            case 1:
                Receive(m_input.ConsumeIntegralInRange<size_t>(1, 8));
                break;
            case 2:
                DamageHeader();
                break;
            case 3:
                DamageSegment();
                break;
            case 4:
                DamageNode();
                break;
            case 5:
                Grow();
                break;
            default:
                Receive(MostReceived);
                break;
            }
        }
        Receive(MostReceived);
    }

private:
    uint32_t TakeSize()
    {
        return m_input.ConsumeBool() ? m_input.ConsumeIntegralInRange<uint32_t>(0, 300)
                                     : m_input.ConsumeIntegralInRange<uint32_t>(0x1000, 0x44000);
    }

    void Send()
    {
        m_data = static_cast<uint8_t*>(m_queue.producer->GetSendNode(TakeSize()));
        if (m_data && m_input.ConsumeBool())
            m_queue.producer->Commit();
    }

    void Grow()
    {
        if (void* grown = m_queue.producer->Enqueue(TakeSize()))
            m_data = static_cast<uint8_t*>(grown);
        if (m_input.ConsumeBool())
            m_queue.producer->Commit();
    }

    void Receive(size_t most)
    {
        for (size_t i = 0; i < most; ++i)
        {
            uint32_t size = 0;
            const auto* data = static_cast<const uint8_t*>(m_queue.consumer->Dequeue(size));
            if (!data)
                return;
            FUZZ_CHECK(LiesInSegment(data, size));
            Fuzz::Sink::Take(data, size);
        }
    }

    bool LiesInSegment(const uint8_t* data, uint32_t size) const
    {
        std::string name;
        const std::span<uint8_t> segment = Fuzz::FindSharedMemoryHolding(data, name);
        const size_t head = sizeof(Detail::SegmentHeader) + sizeof(Fuzz::NodeDescriptor);
        return name.starts_with(m_queue.name + "_") && data >= segment.data() + head &&
               size <= segment.data() + segment.size() - data;
    }

    /// Some bytes of the input written over `length` bytes at `offset`, which lie inside `memory`.
    void Overwrite(std::span<uint8_t> memory, size_t offset, size_t length)
    {
        if (memory.empty())
            return;
        offset = std::min(offset, memory.size() - 1);
        length = std::min(length, memory.size() - offset);
        for (size_t i = 0; i < length; ++i)
            memory[offset + i] = m_input.ConsumeIntegral<uint8_t>();
    }

    size_t TakeLength() { return m_input.PickValueInArray({1, 2, 4, 4, 4, 8}); }

    void DamageHeader()
    {
        // Mostly the descriptors and counts, sometimes a segment's name.
        const size_t offset = m_input.ConsumeBool()
                                  ? m_input.ConsumeIntegralInRange<size_t>(0, 72)
                                  : m_input.ConsumeIntegralInRange<size_t>(0, sizeof(Fuzz::QueueHeader) - 1);
        Overwrite(m_queue.GetHeader(), offset, TakeLength());
    }

    void DamageSegment()
    {
        const std::span<uint8_t> segment =
            m_queue.GetSegment(m_input.ConsumeIntegralInRange<uint32_t>(0, MaxSegmentIndex));
        const size_t offset = m_input.ConsumeBool() ? m_input.ConsumeIntegralInRange<size_t>(0, 64)
                                                    : m_input.ConsumeIntegralInRange<size_t>(0, 0x50000);
        Overwrite(segment, offset, TakeLength());
    }

    /// A field of the node that the header's head, tail or pending names, where that lies in a segment.
    void DamageNode()
    {
        const std::span<uint8_t> header = m_queue.GetHeader();
        const size_t which = m_input.ConsumeIntegralInRange<size_t>(0, 2);
        const auto node =
            LoadUnaligned<Fuzz::NodeDescriptor>(header.data() + which * sizeof(Fuzz::NodeDescriptor));
        if (node.location.segment >= Detail::MaxSegments)
            return;
        const std::span<uint8_t> segment = m_queue.GetSegment(node.location.segment);
        const uint64_t at = uint64_t{sizeof(Detail::SegmentHeader)} + node.location.offset;
        if (at >= segment.size())
            return;
        Overwrite(segment, at + 4 * m_input.ConsumeIntegralInRange<size_t>(0, 4), TakeLength());
    }

    FuzzedDataProvider& m_input;
    Fuzz::QueueEnds m_queue;
    uint8_t* m_data = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Log::Install().Reset();
    FuzzedDataProvider input(data, size);
    Damage(input).Run();
    return 0;
}
