#include "Libraries/IPC/Detail/SMDataQueue.h"
#include "host/Memory.h"
#include "support/FloorTest.h"

#include <random>
#include <set>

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
};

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
