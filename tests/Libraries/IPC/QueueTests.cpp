#include "Libraries/IPC/Detail/SMDataQueue.h"
#include "host/Memory.h"
#include "support/FloorTest.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace Nerovast;
using namespace Nerovast::Detail;
using namespace Testing;
using StandIn::Memory;

namespace
{

constexpr uint32_t MiB = 1 << 20;

/// Both ends of one queue, and the bytes between them as another process sees them.
struct Ends
{
    Memory Segment(int index) const { return Memory::Open(name + "_" + std::to_string(index)); }
    uint32_t SegmentCount() const { return *header.At<uint32_t>(64); }

    bool Send(uint32_t size)
    {
        const bool placed = producer.GetSendNode(size);
        producer.Commit();
        return placed;
    }

    std::optional<uint32_t> Receive()
    {
        uint32_t size = 0;
        return consumer.Dequeue(size) ? std::optional(size) : std::nullopt;
    }

    NodeLocation Tail() const { return *header.At<NodeLocation>(24); }

    const std::string name = UniqueName() + "-and-more";
    SMDataQueueProducer producer{name.c_str(), true};
    SMDataQueueConsumer consumer{name.c_str(), false};
    const Memory header = Memory::Open(name);
};

struct Queue : FloorTest, Ends
{
    /// Sends until segment 1 is in use, takes every message, then sends 50 more, which the producer puts in
    /// segment 0 again, in front of old messages that still lie there. `sent` says where each old one was.
    void TakeSegmentZeroAndFillItAgain(std::vector<NodeLocation>& sent)
    {
        while ((sent.empty() || sent.back().segment < 1) && Send(0))
            sent.push_back(Tail());
        for (size_t i = 0; i < sent.size(); ++i)
            ASSERT_TRUE(Receive());
        while (Tail().segment == 1)
            ASSERT_TRUE(Send(0));
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(Send(0));
        ASSERT_EQ(Tail().segment, 0u);
    }
};

/// A host's producer as another process may write it: each node goes behind the tail or at the start of the
/// first segment that counts no nodes, and the link and the tail are written field by field, in the order
/// given. `between` runs before each of those writes.
class FieldByFieldHost
{
public:
    explicit FieldByFieldHost(
        const std::string& name, std::function<void()> between = [] {})
        : m_name(name), m_header(Memory::Open(name)), m_tail(*m_header.At<NodeDescriptor>(20)),
          m_between(std::move(between))
    {
    }

    /// False when the queue is full. `tailOrder` is an order of the tail's five fields.
    bool Push(std::string_view data, const std::array<int, 5>& tailOrder, bool offsetFirst)
    {
        const auto size = static_cast<uint32_t>(sizeof(NodeDescriptor) + data.size());
        NodeLocation place{m_tail.location.segment, m_tail.location.offset + m_tail.size};
        if (place.offset + uint64_t{size} > Room(place.segment))
        {
            const auto empty = FindEmptySegment(size);
            if (!empty)
                return false;
            place = {*empty, 0};
            laps += place.segment == 0;
        }
        InterlockedIncrement(Segment(place.segment).At<LONG>(4));
        const NodeDescriptor node{size, place, {}};
        char* at = Address(place);
        std::memcpy(at, &node, sizeof(node));
        data.copy(at + sizeof(node), data.size());

        char* link = Address(m_tail.location) + offsetof(NodeDescriptor, next);
        for (const int field : offsetFirst ? std::array{1, 0} : std::array{0, 1})
            Write(link + 4 * static_cast<ptrdiff_t>(field), field == 0 ? place.segment : place.offset);
        const auto fields = std::bit_cast<std::array<uint32_t, 5>>(node);
        for (const int field : tailOrder)
            Write(m_header.At<char>(20 + 4 * field), fields[field]);
        m_tail = node;
        return true;
    }

    /// Times that a node went to the start of segment 0 again.
    size_t laps = 0;

private:
    void Write(char* at, uint32_t value)
    {
        m_between();
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::memcpy(at, &value, sizeof(value));
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }

    Memory& Segment(uint32_t index)
    {
        Memory& segment = m_segments[index];
        if (!segment)
            segment = Memory::Open(m_header.At<char>(68 + 48 * index));
        return segment;
    }
    uint32_t Room(uint32_t index) { return *Segment(index).At<uint32_t>() - 8; }
    char* Address(NodeLocation place) { return Segment(place.segment).At<char>(8 + place.offset); }

    std::optional<uint32_t> FindEmptySegment(uint32_t nodeSize)
    {
        const uint32_t count = *m_header.At<uint32_t>(64);
        for (uint32_t index = 0; index < count; ++index)
        {
            if (std::atomic_ref(*Segment(index).At<uint32_t>(4)).load() == 0 && Room(index) >= nodeSize)
                return index;
        }
        if (count == MaxSegments)
            return {};
        const std::string name = m_name + "_" + std::to_string(count);
        const uint32_t size = std::max(2 * nodeSize, MinSegmentSize);
        m_segments[count] = Memory::Create(name, size);
        *m_segments[count].At<uint32_t>() = size;
        m_header.Write(68 + 48 * count, std::string_view(name.c_str(), name.size() + 1));
        std::atomic_ref(*m_header.At<uint32_t>(64)).store(count + 1);
        return count;
    }

    const std::string m_name;
    const Memory m_header;
    NodeDescriptor m_tail;
    std::function<void()> m_between;
    std::map<uint32_t, Memory> m_segments;
};

/// Every order in which a host may write the five fields of its tail, one after the other.
std::vector<std::array<int, 5>> AllTailOrders()
{
    std::vector<std::array<int, 5>> orders;
    std::array order{0, 1, 2, 3, 4};
    do
        orders.push_back(order);
    while (std::ranges::next_permutation(order).found);
    return orders;
}

bool IsLongRun() { return std::getenv("NEROVAST_LONG_RUN") != nullptr; }

/// Messages from 0 bytes to several MiB. Before some the producer waits until all is consumed; at others the
/// consumer waits until thousands more have piled up.
struct Traffic
{
    struct Message
    {
        uint32_t offset, size;
        bool afterDrain;
        uint32_t backlog;
    };

    Traffic(size_t count, unsigned seed)
    {
        std::mt19937 random(seed);
        std::ranges::generate(noise, [&] { return static_cast<char>(random()); });
        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t kind = random() % 1000;
            const uint32_t size = kind < 300   ? random() % 17
                                  : kind < 900 ? random() % 4000
                                  : kind < 998 ? 4000 + random() % 300'000
                                               : MiB + random() % (4 * MiB);
            const auto offset = static_cast<uint32_t>(random() % (noise.size() - size + 1));
            messages.push_back(
                {offset, size, random() % 300 == 0, random() % 3000 == 0 ? 1000 + random() % 4000 : 0});
        }
    }

    std::string_view operator[](size_t i) const
    {
        return std::string_view(noise).substr(messages[i].offset, messages[i].size);
    }

    std::string noise = std::string(size_t{6} * MiB, '\0');
    std::vector<Message> messages;
};

/// Runs the traffic from a producer thread, which calls `send` until it has placed each message, against the
/// consumer on this thread. Every message must arrive once, whole and in order, and none may be lost.
void Carry(const Traffic& traffic, SMDataQueueConsumer& consumer, LogRecorder& log,
           const std::function<bool(size_t)>& send)
{
    const size_t count = traffic.messages.size();
    std::atomic<size_t> sent = 0, received = 0;
    std::atomic<bool> stop = false;
    const auto waitFor = [&](const auto& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DeadlineMs);
        while (!condition() && !stop)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return !stop;
    };

    // A consumer that lets messages pile up stops waiting when the producer waits for it.
    std::atomic<bool> waiting = false;
    const auto waitForDrain = [&](size_t i) {
        waiting = true;
        waitFor([&] { return received == i; });
        waiting = false;
    };
    std::thread producer([&] {
        for (size_t i = 0; i < count && !stop; ++i)
        {
            if (traffic.messages[i].afterDrain)
                waitForDrain(i);
            // A full queue has room again once the consumer has caught up.
            while (!stop && !send(i))
                waitForDrain(i);
            sent = i + 1;
        }
    });

    size_t next = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (next < count && !stop)
    {
        if (const uint32_t backlog = traffic.messages[next].backlog)
        {
            EXPECT_TRUE(waitFor([&] { return sent >= std::min(count, next + backlog) || waiting; }))
                << "message " << next;
        }
        consumer.BeginPass();
        uint32_t size = 0;
        const size_t before = next;
        while (const void* data = next < count ? consumer.Dequeue(size) : nullptr)
        {
            if (std::string_view(static_cast<const char*>(data), size) != traffic[next])
            {
                ADD_FAILURE() << "message " << next << " of " << traffic.messages[next].size
                              << " bytes came as " << size << " bytes";
                stop = true;
            }
            received = ++next;
            if (stop || traffic.messages[next % count].backlog)
                break;
        }
        if (next != before)
            lastProgress = std::chrono::steady_clock::now();
        else if (const Lines problems = log.TakeProblems(); !problems.empty())
            ADD_FAILURE() << PrintToString(problems) << " after " << next << " messages", stop = true;
        else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(DeadlineMs))
            ADD_FAILURE() << "nothing arrived after " << next << " messages", stop = true;
        else
            std::this_thread::yield();
    }
    stop = true;
    producer.join();
}

} // namespace

TEST_F(Queue, LiesInMemoryAsTheHostExpects)
{
    const std::string first = Hex("1C000000 00000000 00000000 00040000 00000000");
    const std::string empty = Hex("00000000 00040000 00000000 00040000 00000000");
    EXPECT_EQ(header.Read(0, 68), first + first + empty + Hex("00000000 01000000"));
    EXPECT_EQ(header.At<char>(68), name + "_0");
    EXPECT_EQ(header.Read(49'220, 8), Hex("00000000 02000000"));
    EXPECT_EQ(Segment(0).Read(0, 28), Hex("00000400 01000000") + first);
    EXPECT_EQ(Receive(), std::nullopt);

    const std::string second = Hex("14010000 00000000 1C000000 00040000 00000000");
    std::memcpy(producer.GetSendNode(256), "data", 4);
    EXPECT_EQ(header.Read(0, 60), first + first + second);
    producer.Commit();
    EXPECT_EQ(header.Read(0, 60), first + second + empty);
    EXPECT_EQ(Segment(0).Read(4, 24), Hex("02000000 1C000000 00000000 00000000 00000000 1C000000"));
    EXPECT_EQ(Segment(0).Read(36, 24), second + "data");

    EXPECT_EQ(Receive(), 256u);
    EXPECT_EQ(header.Read(0, 20), second);
    EXPECT_EQ(Segment(0).Read(4, 4), Hex("01000000"));
}

TEST_F(Queue, TheSemaphoreCountsEachCommitAndTheFirstClose)
{
    Send(8);
    producer.Commit();
    producer.Close();
    producer.Close();

    const UniqueHandle semaphore(
        OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, (name.substr(0, 12) + "_sem").c_str()));
    LONG count = 0;
    ReleaseSemaphore(semaphore.get(), 1, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(*header.At<uint8_t>(49'220), 1);
}

TEST_F(Queue, ANodeGrowsInPlaceUntilItMustMove)
{
    void* data = producer.GetSendNode(4);
    std::memcpy(data, "kept", 4);
    EXPECT_EQ(producer.Enqueue(0x40000 - 8 - 28 - 24), data);
    EXPECT_EQ(producer.Enqueue(0x7FFFFFFF), nullptr);

    const auto* moved = static_cast<const char*>(producer.Enqueue(1));
    EXPECT_NE(moved, data);
    EXPECT_EQ(std::string(moved, 4), "kept");
    EXPECT_EQ(*Segment(0).At<uint32_t>(4), 1u);
    EXPECT_EQ(*Segment(1).At<uint32_t>(0), 2u * (0x40000 - 55));
    producer.Commit();
    EXPECT_EQ(Receive(), 0x40000u - 55);
}

TEST_F(Queue, AnEmptySegmentIsReusedOnlyForANodeThatFits)
{
    for (const auto& [size, segments] : {std::pair{0x40000u - 28, 2u}, {0x40000 - 27, 3}})
    {
        Ends queue;
        queue.Send(0x40000);
        queue.Receive();
        queue.Send(size);
        EXPECT_EQ(queue.SegmentCount(), segments);
    }
}

TEST_F(Queue, AStreamOfLargeMessagesNeedsThreeSegments)
{
    for (int i = 0; i < 10'000; ++i)
        ASSERT_TRUE(Send(MiB) && Receive());
    EXPECT_EQ(SegmentCount(), 3u);
}

TEST_F(Queue, AnAbandonedNodeDoesNotPinItsSegment)
{
    producer.GetSendNode(8);
    producer.GetSendNode(MiB);
    Send(16);
    EXPECT_EQ(Receive(), 16u);
    EXPECT_EQ(*Segment(0).At<uint32_t>(4), 1u);
    EXPECT_EQ(*Segment(1).At<uint32_t>(4), 0u);
}

TEST_F(Queue, AFullOrOverlargeRequestChangesNothing)
{
    EXPECT_FALSE(Send(0x80000000));
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(Send(0x20000));

    const std::string before = header.Read(0, 49'228);
    EXPECT_FALSE(Send(0x20000));
    EXPECT_TRUE(header.Read(0, 49'228) == before);
    EXPECT_EQ(producer.GetFill(), 1.0);
}

TEST_F(Queue, AHalfWrittenTailMeansNothingYet)
{
    *header.At<uint32_t>(24) = 1;
    EXPECT_EQ(Receive(), std::nullopt);
    Send(MiB);
    EXPECT_EQ(Receive(), MiB);
}

TEST_F(Queue, ALinksSegmentIsReducedToTenBits)
{
    Send(MiB);
    *Segment(0).At<uint32_t>(20) = 2048 + 1;
    EXPECT_EQ(Receive(), MiB);
    EXPECT_EQ(*Segment(0).At<uint32_t>(20), 1u);
}

TEST_F(Queue, ASegmentThatFindsNoMemoryIsMappedLater)
{
    Send(MiB);
    allocator.RefuseAll();
    EXPECT_EQ(Receive(), std::nullopt);
    allocator.RefuseNone();
    EXPECT_EQ(Receive(), MiB);
}

TEST_F(Queue, ACorruptQueueIsReportedOnceAndDeliversNothingMore)
{
    // Segment 0 holds the consumed first node, which links to the one message in segment 1.
    const std::pair<const char*, std::function<void(Ends&)>> damages[] = {
        {"unknown segment", [](Ends& q) { *q.Segment(0).At<uint32_t>(20) = 7; }},
        {"offset past the end", [](Ends& q) { *q.Segment(0).At<uint32_t>(24) = 2 * MiB - 27; }},
        {"negative offset", [](Ends& q) { *q.Segment(0).At<int32_t>(24) = -8; }},
        {"node too large", [](Ends& q) { *q.Segment(1).At<uint32_t>(8) = 2 * MiB - 7; }},
        {"node too small", [](Ends& q) { *q.Segment(1).At<uint32_t>(8) = 19; }},
        {"node claims another segment", [](Ends& q) { *q.Segment(1).At<uint32_t>(12) = 900; }},
        {"segment overstates its size", [](Ends& q) { *q.Segment(1).At<uint32_t>(0) = 64 * MiB; }},
        {"unterminated name", [](Ends& q) { q.header.Write(68 + 48, std::string(48, 'x')); }},
        {"name of nothing", [](Ends& q) { q.header.Write(68 + 48, "?"); }},
        {"link to itself", [](Ends& q) { *q.Segment(0).At<uint32_t>(20) = 0; }},
    };
    for (const auto& [what, damage] : damages)
    {
        SCOPED_TRACE(what);
        Ends queue;
        queue.Send(MiB);
        damage(queue);
        EXPECT_EQ(queue.Receive(), std::nullopt);
        EXPECT_THAT(log.Take(), Contains(HasSubstr("is corrupt")).Times(1));

        queue.Send(8);
        EXPECT_EQ(queue.Receive(), std::nullopt);
        EXPECT_THAT(log.Take(), IsEmpty());
    }
}

TEST_F(Queue, ACircleThroughSeveralSegmentsEnds)
{
    Send(MiB);
    Send(8);
    Segment(1).Write(20, Hex("00000000 00000000"));

    int delivered = 0;
    while (Receive())
        ASSERT_LE(++delivered, 1024);
    EXPECT_THAT(log.Take(), ElementsAre(HasSubstr("is corrupt")));
}

TEST_F(Queue, ACircleEndsWithinOneLapWhereverItReentersASegment)
{
    // Empty messages fill segments 0 to `filled` - 1, and one write makes the link of the message `from`
    // lead back to `to`: each counts within its segment, from its end when negative.
    struct Place
    {
        uint32_t segment;
        int message;
    };
    const struct
    {
        const char* what;
        uint32_t filled;
        size_t consumedFirst;
        Place from, to;
    } circles[] = {
        {"back to the first message", 2, 0, {1, 1}, {0, 0}},
        {"back to a later message", 2, 0, {1, 1}, {0, -1}},
        {"back to a message consumed already", 2, 100, {1, 1}, {0, 0}},
        {"through four segments", 4, 0, {3, 10}, {1, 5}},
    };
    for (const auto& circle : circles)
    {
        SCOPED_TRACE(circle.what);
        Ends queue;
        std::vector<NodeLocation> sent;
        while (queue.Tail().segment < circle.filled && queue.Send(0))
            sent.push_back(queue.Tail());
        const auto find = [&](Place place) {
            const auto first = std::ranges::find(sent, place.segment, &NodeLocation::segment);
            const auto count = std::ranges::count(sent, place.segment, &NodeLocation::segment);
            return static_cast<size_t>(first - sent.begin() + (place.message + count) % count);
        };
        const size_t from = find(circle.from);
        const NodeLocation to = sent[find(circle.to)];
        queue.Segment(circle.from.segment)
            .Write(8 + sent[from].offset + 12, std::string(reinterpret_cast<const char*>(&to), sizeof(to)));

        std::set<const void*> delivered;
        uint32_t size = 0;
        for (size_t i = 0; i < circle.consumedFirst; ++i)
            queue.consumer.Dequeue(size);
        while (const void* data = queue.consumer.Dequeue(size))
            ASSERT_TRUE(delivered.insert(data).second) << "after " << delivered.size() << " messages";
        EXPECT_EQ(delivered.size() + circle.consumedFirst, from + 1);
        EXPECT_THAT(log.Take(), ElementsAre(HasSubstr("is corrupt")));
    }
}

TEST_F(Queue, ReusedSegmentsAndMovedNodesCarryAWholeBacklog)
{
    // Each round leaves the segments on the free list in another order, and grows some nodes out of theirs.
    std::mt19937 random(1);
    std::string noise(size_t{2} * MiB, '\0');
    std::ranges::generate(noise, [&] { return static_cast<char>(random()); });

    for (int round = 0; round < 30; ++round)
    {
        std::vector<std::string_view> backlog(1 + random() % 8);
        for (std::string_view& message : backlog)
        {
            message = std::string_view(noise).substr(random() % MiB, random() % (random() % 3 ? 3000 : MiB));
            const auto start = static_cast<uint32_t>(message.size() / 4);
            message.copy(static_cast<char*>(producer.GetSendNode(start)), start);
            auto* data = static_cast<char*>(producer.Enqueue(static_cast<uint32_t>(message.size()) - start));
            message.copy(data + start, message.size() - start, start);
            producer.Commit();
        }
        uint32_t size = 0;
        for (const std::string_view message : backlog)
        {
            const auto* data = static_cast<const char*>(consumer.Dequeue(size));
            ASSERT_TRUE(data && std::string_view(data, message.size()) == message) << "round " << round;
        }
        EXPECT_EQ(Receive(), std::nullopt);
    }
    EXPECT_LT(SegmentCount(), 16u) << "segments should have been reused";
}

TEST_F(FloorTest, TwoProcessesExchangeMessagesWholeAndInOrder)
{
    const std::string out = UniqueName(), in = UniqueName();
    SMDataQueueProducer producer(out.c_str(), true);
    SMDataQueueConsumer consumer(in.c_str(), true);
    const UniqueHandle peer(StartProgram("EchoPeer.exe " + out + " " + in));

    std::mt19937 random(1);
    std::string noise(size_t{6} * MiB, '\0');
    std::ranges::generate(noise, [&] { return static_cast<char>(random()); });

    std::deque<std::string_view> inFlight;
    const auto drain = [&] {
        uint32_t size = 0;
        for (const void* data; (data = consumer.Dequeue(size)); inFlight.pop_front())
            EXPECT_TRUE(std::string_view(static_cast<const char*>(data), size) == inFlight.front());
        return inFlight.size();
    };

    for (int i = 0; i < 30'000 && !HasFailure(); ++i)
    {
        const uint32_t size = random() % (i % 1000 == 0 ? 5 * MiB : i % 10 == 0 ? 3 : 4000);
        const std::string_view message = std::string_view(noise).substr(random() % MiB, size);
        const uint32_t start = size / 3;
        message.copy(static_cast<char*>(producer.GetSendNode(start)), start);
        message.copy(static_cast<char*>(producer.Enqueue(size - start)) + start, size - start, start);
        inFlight.push_back(message);
        producer.Commit();
        ASSERT_TRUE(WaitUntil([&] { return drain() < 2000; }));
    }
    EXPECT_TRUE(WaitUntil([&] { return drain() == 0; }));
    EXPECT_GT(producer.GetFill(), 2.0 / 1024);

    producer.Close();
    EXPECT_TRUE(WaitFor(peer.get()));
}

TEST_F(FloorTest, AHostThatWritesItsTailFieldByFieldIsReadRightBetweenAnyTwoWrites)
{
    const std::string name = UniqueName();
    SMDataQueueConsumer consumer(name.c_str(), true);
    std::deque<std::string> inFlight;
    const auto poll = [&] {
        consumer.BeginPass();
        uint32_t size = 0;
        while (const void* data = consumer.Dequeue(size))
        {
            ASSERT_FALSE(inFlight.empty());
            ASSERT_TRUE(std::string_view(static_cast<const char*>(data), size) == inFlight.front())
                << inFlight.front().size() << " bytes came as " << size;
            inFlight.pop_front();
        }
    };

    // The consumer looks in between some of the host's writes: often, or so seldom that it misses whole
    // messages, and with them the tail's values that told them apart.
    std::mt19937 random(1);
    std::string noise(MiB, '\0');
    std::ranges::generate(noise, [&] { return static_cast<char>(random()); });
    uint32_t odds = 2;
    FieldByFieldHost host(name, [&] {
        if (random() % odds == 0)
            poll();
    });
    const auto orders = AllTailOrders();
    for (size_t i = 0; i < 16 * orders.size() && !HasFailure(); ++i)
    {
        odds = std::array{2u, 5u, 20u, 60u}[i / 100 % 4];
        // A large message fills most of a segment, and the next large one must go to another: segments are
        // emptied, and the host takes them again at once.
        const size_t size = random() % 4 == 0 ? random() % 64 : 140'000 + random() % 110'000;
        inFlight.push_back(noise.substr(random() % (noise.size() - size), size));
        ASSERT_TRUE(host.Push(inFlight.back(), orders[i % orders.size()], i / orders.size() % 2 != 0));
    }
    poll();
    EXPECT_TRUE(inFlight.empty());
    EXPECT_GT(host.laps, 100u);
}

struct SoundTraffic : FloorTest
{
    ~SoundTraffic() override
    {
        std::printf("%zu laps, %zu messages, %u segments\n", laps, traffic.messages.size(), segments);
    }

    void Count() { segments = *Memory::Open(name).At<uint32_t>(64); }

    const Traffic traffic{IsLongRun() ? size_t{2'000'000} : 250'000, 1};
    const std::string name = UniqueName();
    size_t laps = 0;
    uint32_t segments = 0;
};

TEST_F(SoundTraffic, FromTheLibrarysProducerIsNeverTakenForDamage)
{
    SMDataQueueProducer producer(name.c_str(), true);
    SMDataQueueConsumer consumer(name.c_str(), false);
    const Memory header = Memory::Open(name);
    Carry(traffic, consumer, log, [&](size_t i) {
        // Some nodes are given up for another, and many grow out of their segment.
        const std::string_view message = traffic[i];
        if (i % 16 == 0 && !producer.GetSendNode(static_cast<uint32_t>(i % 3 == 0 ? i % 5000 : 300'000)))
            return false;
        const auto start = static_cast<uint32_t>(message.size() * (i % 5) / 4);
        auto* data = static_cast<char*>(producer.GetSendNode(start));
        if (!data)
            return false;
        message.copy(data, start);
        data = static_cast<char*>(producer.Enqueue(static_cast<uint32_t>(message.size()) - start));
        if (!data)
            return false;
        message.copy(data + start, message.size() - start, start);
        producer.Commit();
        laps += *header.At<uint64_t>(24) == 0;
        return true;
    });
    Count();
    EXPECT_GE(laps, 100u);
}

TEST_F(SoundTraffic, FromAHostThatWritesItsTailFieldByFieldIsNeverTakenForDamage)
{
    SMDataQueueConsumer consumer(name.c_str(), true);
    size_t writes = 0;
    FieldByFieldHost host(name, [&] {
        if (++writes % 3 == 0)
            std::this_thread::yield();
    });
    const auto orders = AllTailOrders();
    Carry(traffic, consumer, log, [&](size_t i) {
        return host.Push(traffic[i], orders[i % orders.size()], i / orders.size() % 2 != 0);
    });
    laps = host.laps;
    Count();
    EXPECT_GE(laps, 100u);
}

TEST_F(Queue, APassEndsWhateverTheProducerCommitsMeanwhile)
{
    // The producer answers each message that is taken with another at once.
    uint32_t sent = 0, taken = 0;
    const auto send = [&] {
        const uint32_t number = sent++;
        std::memcpy(producer.GetSendNode(sizeof(number)), &number, sizeof(number));
        producer.Commit();
    };
    send();
    for (int pass = 0; pass < 3 && !HasFailure(); ++pass)
    {
        const uint32_t first = taken, segments = SegmentCount();
        consumer.BeginPass();
        uint32_t size = 0;
        while (const void* data = consumer.Dequeue(size))
        {
            uint32_t number = 0;
            std::memcpy(&number, data, sizeof(number));
            ASSERT_EQ(number, taken++);
            send();
            ASSERT_LT(taken - first, 50'000u) << "the pass does not end";
        }
        // No more than the segments could hold when it began, at 24 bytes a node.
        EXPECT_GT(taken - first, 1000u);
        EXPECT_LE(taken - first, segments * (MinSegmentSize - 8) / 24);
    }
}

TEST_F(Queue, ACircleIsFoundWithinOneLapThoughTheProducerGoesOnSending)
{
    for (const bool raised : {false, true})
    {
        SCOPED_TRACE(raised ? "use counts raised" : "use counts as they are");
        // Segments 0 and 1 fill with empty messages, and the last in segment 1 leads back to the first. A
        // large segment behind them takes what is sent meanwhile.
        Ends queue;
        std::vector<NodeLocation> sent;
        while (queue.Tail().segment < 2 && queue.Send(0))
            sent.push_back(queue.Tail());
        queue.Send(4 * MiB);
        const size_t last = sent.size() - 2;
        queue.Segment(1).Write(8 + sent[last].offset + 12,
                               std::string(reinterpret_cast<const char*>(&sent[0]), sizeof(NodeLocation)));
        if (raised)
        {
            for (const int segment : {0, 1})
                *queue.Segment(segment).At<uint32_t>(4) += 1000;
        }

        std::set<const void*> delivered;
        uint32_t size = 0;
        while (const void* data = queue.consumer.Dequeue(size))
        {
            ASSERT_TRUE(delivered.insert(data).second) << "after " << delivered.size() << " messages";
            queue.Send(0);
        }
        EXPECT_EQ(delivered.size(), last + 1);
        EXPECT_THAT(log.Take(), Contains(HasSubstr("is corrupt")).Times(1));
    }
}

TEST_F(Queue, ALinkIntoASegmentWhoseMessagesWereAllTakenIsDamage)
{
    // Segment 0 holds taken messages only, when a link of segment 1 leads back among them. The producer goes
    // on sending.
    std::vector<NodeLocation> sent;
    while ((sent.empty() || sent.back().segment < 1 || sent.back().offset < 1000) && Send(0))
        sent.push_back(Tail());
    const auto firstInOne = std::ranges::find(sent, 1u, &NodeLocation::segment) - sent.begin();
    for (ptrdiff_t i = 0; i <= firstInOne; ++i)
        ASSERT_TRUE(Receive());
    Segment(1).Write(8 + sent[firstInOne + 1].offset + 12,
                     std::string(reinterpret_cast<const char*>(&sent[100]), sizeof(NodeLocation)));

    size_t taken = 0;
    while (Receive())
    {
        ASSERT_LE(++taken, 1u) << "old messages came again";
        Send(0);
    }
    EXPECT_THAT(log.Take(), ElementsAre(HasSubstr("is corrupt")));
    EXPECT_EQ(*Segment(0).At<uint32_t>(4), 0u);
}

TEST_F(Queue, ALinkIntoOldMessagesBehindTheNewOnesOfASegmentTakenAgainIsDamage)
{
    // Segment 0's messages are all taken and the producer has begun to fill it again, when the head's link in
    // segment 1 leads back to an old message that lies behind the new ones.
    std::vector<NodeLocation> sent;
    ASSERT_NO_FATAL_FAILURE(TakeSegmentZeroAndFillItAgain(sent));
    const uint32_t counted = *Segment(0).At<uint32_t>(4);
    Segment(1).Write(8 + 12, std::string(reinterpret_cast<const char*>(&sent[1000]), sizeof(NodeLocation)));

    EXPECT_EQ(Receive(), std::nullopt) << "an old message came again";
    EXPECT_THAT(log.Take(), ElementsAre(HasSubstr("is corrupt")));
    EXPECT_EQ(*Segment(0).At<uint32_t>(4), counted);
}

TEST_F(Queue, ALinkThatSkipsTheNextMessagesOfItsSegmentIsDamage)
{
    // The producer fills segment 0 again behind messages that were all taken, and the head is the first of
    // the new ones when its link skips the others and leads ahead to an old message behind them.
    std::vector<NodeLocation> sent;
    ASSERT_NO_FATAL_FAILURE(TakeSegmentZeroAndFillItAgain(sent));
    while (header.At<NodeLocation>(4)->segment != 0 || header.At<NodeLocation>(4)->offset != 0)
        ASSERT_TRUE(Receive());
    const uint32_t counted = *Segment(0).At<uint32_t>(4);
    ASSERT_GT(counted, 2u);
    Segment(0).Write(8 + 12, std::string(reinterpret_cast<const char*>(&sent[1000]), sizeof(NodeLocation)));

    EXPECT_EQ(Receive(), std::nullopt) << "an old message came again";
    EXPECT_THAT(log.Take(), ElementsAre(HasSubstr("is corrupt")));
    EXPECT_EQ(*Segment(0).At<uint32_t>(4), counted);
}

TEST_F(FloorTest, ALinkAheadIntoTakenMessagesOfASegmentUsedAgainIsDamage)
{
    const std::string name = UniqueName();
    SMDataQueueConsumer consumer(name.c_str(), true);
    FieldByFieldHost host(name);
    const auto push = [&](size_t size) { return host.Push(std::string(size, 'm'), {0, 1, 2, 3, 4}, false); };
    const auto receive = [&] {
        uint32_t size = 0;
        return consumer.Dequeue(size) != nullptr;
    };

    // Segment 0: a large message, then small ones that a large message at its start will not reach when the
    // host takes the segment again.
    push(200'000);
    for (int i = 0; i < 300; ++i)
        push(100);
    push(130'000);
    for (int i = 0; i < 302; ++i)
        ASSERT_TRUE(receive());
    push(150'000);
    const Memory header = Memory::Open(name);
    const Memory segment = Memory::Open(header.At<char>(68));
    ASSERT_EQ(*header.At<uint64_t>(24), 0u) << "segment 0 taken again";
    ASSERT_TRUE(receive());

    // The next message goes to segment 1, but the link leads ahead to one of the small ones.
    push(120'000);
    const uint32_t oldMessage[2] = {0, 28 + 200'020 + 10 * 120};
    segment.Write(8 + 12, std::string(reinterpret_cast<const char*>(oldMessage), sizeof(oldMessage)));
    EXPECT_FALSE(receive());
    EXPECT_THAT(log.Take(), ElementsAre(HasSubstr("is corrupt")));
    EXPECT_EQ(*segment.At<uint32_t>(4), 1u);
}

TEST_F(Queue, NoUseCountWrapsWhenTheOtherSideLowersOne)
{
    for (const uint32_t second : {8u, MiB})
    {
        SCOPED_TRACE(second == 8 ? "in the head's segment" : "in the segment that the head leaves");
        Ends queue;
        queue.Send(8);
        queue.Send(second);
        ASSERT_TRUE(queue.Receive());
        *queue.Segment(0).At<uint32_t>(4) = 0;
        EXPECT_EQ(queue.Receive(), std::nullopt);
        EXPECT_THAT(log.Take(), ElementsAre(HasSubstr("is corrupt")));
        EXPECT_EQ(*queue.Segment(0).At<uint32_t>(4), 0u);
    }
}
