// The queue with sound traffic only, to find false alarms: the producer and the consumer interleaved, nodes
// grown in place and moved, nodes abandoned before their commit, segments filled, emptied and reused, and
// each tail written field by field in an order that the input chooses, with the consumer polling in between,
// as a host may write it. Every message must arrive once, whole and in order, and the queue must never call
// itself corrupt, nor log anything at all.
#include "QueueHarness.h"

#include <algorithm>
#include <array>
#include <deque>

using namespace Nerovast;

namespace
{

constexpr size_t MaxInFlight = 2 << 20;

uint8_t Pattern(uint64_t message, size_t index)
{
    return static_cast<uint8_t>(message * 131 + index * 7 + (index >> 8));
}

// The bytes that stand for a message: all of a short one, and of a long one its ends and every 61st byte, so
// that a large message costs little more than a short one. The byte loops are not the code under test either,
// and are kept out of the fuzzer's coverage.
size_t NextSampled(size_t index, size_t size)
{
    const size_t end = size > 256 ? size - 256 : 0;
    if (index < 256 || index + 1 >= end)
        return index + 1;
    return std::min(index + 61 - index % 61, end);
}

[[gnu::noinline, clang::no_sanitize("coverage")]] void Fill(uint8_t* data, uint64_t message, size_t from,
                                                            size_t to)
{
    for (size_t i = from; i < to; i = NextSampled(i, to))
        data[i] = Pattern(message, i);
}

[[gnu::noinline, clang::no_sanitize("coverage")]] bool Holds(const uint8_t* data, uint64_t message,
                                                             size_t size)
{
    bool same = true;
    for (size_t i = 0; i < size; i = NextSampled(i, size))
        same &= data[i] == Pattern(message, i);
    return same;
}

struct Sent
{
    uint64_t message;
    uint32_t size;
};

class Traffic
{
public:
    explicit Traffic(FuzzedDataProvider& input) : m_input(input), m_queue(input.ConsumeBool()) {}

    void Run()
    {
        for (int step = 0; step < 256 && m_input.remaining_bytes() > 0; ++step)
        {
            switch (m_input.ConsumeIntegralInRange(0, 5))
            {
            case 0:
            case 1:
                Begin();
                break;
            case 2:
                Grow();
                break;
            case 3:
                Commit();
                break;
            case 4:
                Receive(m_input.ConsumeIntegralInRange(1, 4));
                break;
            default:
                Receive(SIZE_MAX);
                break;
            }
        }
        Commit();
        Receive(SIZE_MAX);
        FUZZ_CHECK(m_inFlight.empty());
        CheckQuiet();
    }

private:
    uint32_t TakeSize()
    {
        switch (m_input.ConsumeIntegralInRange(0, 7))
        {
        case 0:
            return m_input.ConsumeIntegralInRange<uint32_t>(0x3F000, 0x48000); // Around a segment's room.
        case 1:
        case 2:
            return m_input.ConsumeIntegralInRange<uint32_t>(0x1000, 0x24000);
        default:
            return m_input.ConsumeIntegralInRange<uint32_t>(0, 600);
        }
    }

    /// A new pending node; one that was pending is abandoned, and must never arrive.
    void Begin()
    {
        // A consumer that has fallen far behind takes something first, so that memory stays bounded.
        while (m_bytesInFlight > MaxInFlight && !m_inFlight.empty())
            Receive(1);
        const uint32_t size = TakeSize();
        m_data = static_cast<uint8_t*>(m_queue.producer->GetSendNode(size));
        FUZZ_CHECK(m_data != nullptr);
        m_size = size;
        Fill(m_data, m_next, 0, size);
        CheckQuiet();
    }

    void Grow()
    {
        if (!m_data)
            return;
        const uint32_t extra = TakeSize();
        auto* grown = static_cast<uint8_t*>(m_queue.producer->Enqueue(extra));
        FUZZ_CHECK(grown != nullptr);
        FUZZ_CHECK(Holds(grown, m_next, m_size));
        m_data = grown;
        Fill(m_data, m_next, m_size, m_size + extra);
        m_size += extra;
        CheckQuiet();
    }

    /// The library's producer publishes its tail at once. A host may write it field by field: the tail is
    /// taken back after the commit and written again in the input's order, the consumer polling in between.
    void Commit()
    {
        if (!m_data)
            return;
        const std::span<uint8_t> header = m_queue.GetHeader();
        uint8_t* tail = header.data() + offsetof(Fuzz::QueueHeader, tail);
        std::array<uint8_t, sizeof(Fuzz::NodeDescriptor)> before, after;
        std::copy_n(tail, before.size(), before.begin());
        m_queue.producer->Commit();
        std::copy_n(tail, after.size(), after.begin());
        m_inFlight.push_back({m_next++, m_size});
        m_bytesInFlight += m_size;
        m_data = nullptr;

        if (m_input.ConsumeBool())
        {
            std::array<size_t, 5> fields = {0, 1, 2, 3, 4}; // The five 32-bit words of the descriptor.
            for (size_t i = fields.size() - 1; i > 0; --i)
                std::swap(fields[i], fields[m_input.ConsumeIntegralInRange<size_t>(0, i)]);
            std::copy(before.begin(), before.end(), tail);
            for (const size_t field : fields)
            {
                std::copy_n(after.begin() + 4 * field, 4, tail + 4 * field);
                if (m_input.ConsumeBool())
                    Receive(m_input.ConsumeIntegralInRange(1, 3));
            }
        }
        CheckQuiet();
    }

    void Receive(size_t most)
    {
        for (size_t i = 0; i < most; ++i)
        {
            uint32_t size = 0;
            const auto* data = static_cast<const uint8_t*>(m_queue.consumer->Dequeue(size));
            CheckQuiet();
            if (!data)
                return;
            FUZZ_CHECK(!m_inFlight.empty()); // Nothing arrives that was not sent, nor twice.
            const Sent expected = m_inFlight.front();
            m_inFlight.pop_front();
            m_bytesInFlight -= expected.size;
            FUZZ_CHECK(size == expected.size);
            FUZZ_CHECK(Holds(data, expected.message, size)); // Whole, and the one that is due.
        }
    }

    void CheckQuiet()
    {
        Fuzz::Log& log = Fuzz::Log::Install();
        if (log.lines != 0)
        {
            std::fprintf(stderr, "sound traffic was reported: %s\n", log.lastError.c_str());
            FUZZ_CHECK(log.lines == 0);
        }
    }

    FuzzedDataProvider& m_input;
    Fuzz::QueueEnds m_queue;
    std::deque<Sent> m_inFlight;
    size_t m_bytesInFlight = 0;
    uint64_t m_next = 1;
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Log::Install().Reset();
    FuzzedDataProvider input(data, size);
    Traffic(input).Run();
    return 0;
}
