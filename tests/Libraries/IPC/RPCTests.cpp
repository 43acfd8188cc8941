/*
 * Drives one RPC object from both sides: what it sends is popped from a queue and compared as
 * bytes or decoded messages, and frames pushed into a second queue reach its handlers at the next
 * Update. Handlers write to a list, so delivery order can be checked as well as content. Calls
 * queued from other threads wait until the owning thread sends or updates.
 */
#include "support/RPCTest.h"

#include <thread>

using namespace Nerovast;
using namespace Testing;

namespace
{

struct Rpc : RPCTest
{
    /// Notes the handler's name and the first argument of each message.
    void Listen(int32_t id, const std::string& name)
    {
        // The name is captured by value because the handler outlives this call. Each message must
        // carry a first argument that reads as a word.
        rpc.RegisterHandler(MessageId(id), [this, name](const Blob::Array& arguments) {
            heard.push_back(name + std::to_string(Blob::BeginValues(arguments).Get().GetWord()));
        });
    }

    Lines heard;
};

} // namespace

TEST_F(Rpc, FramesAreLaidOutAsTheHostExpects)
{
    rpc.Call(MessageId(31));
    const std::string node = sent.Pop().value();
    EXPECT_EQ(node.size(), 256u);
    // The first word counts the bytes after itself: 0x28 is 40, five words. The array's 0x10
    // counts its own length word and the element count, so an empty array is 16 and not 0.
    EXPECT_THAT(node, StartsWith(Hex("2800000000000000 0200000000000000 1F00000000000000"
                                     "0600000000000000 1000000000000000 0000000000000000")));

    // One argument adds two words, its type and its value 7, so both lengths grow by 16: 40 to 56
    // and 16 to 32.
    const std::string frame = Hex("3800000000000000 0200000000000000 0100000000000000 0600000000000000"
                                  "2000000000000000 0100000000000000 0300000000000000 0700000000000000");
    rpc.Call(MessageId(1), 7u);
    EXPECT_THAT(sent.Pop().value(), StartsWith(frame));

    Listen(1, "view ");
    incoming.Push(frame);
    rpc.Update();
    EXPECT_THAT(heard, ElementsAre("view 7"));
}

TEST_F(Rpc, AMessageGrowsItsNodeAcrossSegments)
{
    // 3 MiB spans many segments; the arguments on either side of it show that growing the node
    // damages nothing before or after.
    const std::string large(3 << 20, 'x');
    rpc.Call(MessageId(5), 1, large, L"end");
    EXPECT_TRUE(TakeSent() == std::vector{Message(5, {1, large, L"end"})});
}

TEST_F(Rpc, TheFirstHandlerOfAnIdStaysAndOthersCanBeDropped)
{
    Listen(1, "first ");
    Listen(1, "second ");
    Listen(32, "log ");
    Listen(-7, "below ");
    Listen(1000, "above ");
    // Enough more that the table grows, and moves the handlers above.
    for (int32_t id = 100; id < 164; ++id)
        Listen(id, "other ");
    // Ids 9, -1 and -2 have no handler and must pass without a trace; 127 and 128 belong to the
    // block of 64 added last.
    const auto deliver = [&] {
        for (const int32_t id : {32, 1, 9, -1, -2, -7, 1000, 127, 128})
            incoming.Push(Message(id, {5}).Encode());
        rpc.Update();
    };

    deliver();
    rpc.KeepOnlyHandler(MessageId(32));
    deliver();
    EXPECT_THAT(heard, ElementsAre("log 5", "first 5", "below 5", "above 5", "other 5", "other 5", "log 5"));
}

TEST_F(Rpc, AMalformedFrameIsReportedAndTheNextOneStillArrives)
{
    Listen(1, "good ");
    // Most rows are 48 bytes, of which 40 follow the length: 41 overruns by one, and UINT64_MAX
    // would wrap if 8 were added to it. Length 16 ends right after the id. In the last row the
    // node holds the 32 bytes that the array claims, but the frame leaves it only 16.
    const std::pair<std::string, const char*> frames[] = {
        {"abc", "message frame does not fit its node"},
        {Wire::Words({41, 2, 1, 6, 16, 0}).bytes, "message frame does not fit its node"},
        {Wire::Words({UINT64_MAX, 2, 1, 6, 16, 0}).bytes, "message frame does not fit its node"},
        {Wire::Words({0, 2, 1, 6, 16, 0}).bytes, "end of blob stream reached prematurely"},
        {Wire::Words({40, 3, 1, 6, 16, 0}).bytes, "blob value is not of expected type"},
        {Wire::Words({16, 2, 1, 6, 16, 0}).bytes, "message frame holds no argument array"},
        {Wire::Words({40, 2, 1, 7, 16, 0}).bytes, "message frame holds no argument array"},
        {Wire::Words({40, 2, 1, 6, 32, 1, 2, 5}).bytes, "message frame holds no argument array"},
    };
    for (const auto& [frame, report] : frames)
    {
        incoming.Push(frame);
        incoming.Push(Message(1, {5}, 0).Encode());
        rpc.Update();
        EXPECT_THAT(log.TakeAssertions(), ElementsAre(report));
        EXPECT_THAT(log.Take(), SizeIs(1));
        EXPECT_THAT(std::exchange(heard, {}), ElementsAre("good 5"));
    }
}

TEST_F(Rpc, QueuedCallsGoOutInOrderBeforeAnyLaterMessageOrAtTheUpdate)
{
    rpc.RegisterHandler(MessageId(1), [&](const Blob::Array&) { rpc.Call(MessageId(2)); });
    // The thread has ended before anything goes out, so the queue must keep the arguments
    // themselves and not refer to text.
    std::thread([&] {
        for (std::string text : {"first", "second"})
            rpc.QueueCall(MessageId(87), text);
    }).join();
    EXPECT_THAT(TakeSent(), IsEmpty());

    incoming.Push(Message(1).Encode());
    rpc.Update();
    EXPECT_THAT(TakeSent(), ElementsAre(Message(87, {"first"}), Message(87, {"second"}), Message(2)));

    std::thread([&] { rpc.QueueCall(MessageId(87), std::string("third")); }).join();
    rpc.Update();
    EXPECT_THAT(TakeSent(), ElementsAre(Message(87, {"third"})));
}

TEST_F(Rpc, AFullQueueLosesOnlyTheMessageThatDidNotFit)
{
    // A node of just under 128 KiB fills half a segment, so that two never share one.
    const std::string half(0x20000 - 80, 'x');
    // Each message takes a segment of its own, so 1024 of them leave none for the next large one.
    // The small message after that still fits beside an earlier node.
    for (int i = 0; i < 1024; ++i)
        rpc.Call(MessageId(1), i, half);
    ASSERT_THAT(log.Take(), IsEmpty());

    rpc.Call(MessageId(2), -1, half);
    EXPECT_THAT(log.Take(), AllOf(Not(IsEmpty()), Each("E Not enough memory for IPC! Losing IPC events!")));
    rpc.Call(MessageId(3));

    const auto messages = TakeSent();
    ASSERT_EQ(messages.size(), 1025u);
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(messages[i] == Message(1, {i, half})) << i;
    EXPECT_EQ(messages.back(), Message(3));

    // Draining has made room again, here for 130,992 + 129,992 bytes of text in one message.
    rpc.Call(MessageId(4), half, half.substr(1000));
    EXPECT_THAT(TakeSent(), ElementsAre(Field(&Message::id, 4)));
}

TEST_F(Rpc, AMessageThatInterruptsAnotherArrivesWholeAndTheLossIsLogged)
{
    IPC::RPCMessage open(rpc);
    open.Begin(MessageId(1), 0);
    // Closes the open message from outside; its Send below then sends nothing, so id 1 never
    // arrives.
    rpc.Call(MessageId(2), 7u);
    EXPECT_FALSE(open.IsOpen());
    open.Send();

    EXPECT_THAT(TakeSent(), ElementsAre(Message(2, {7u})));
    EXPECT_THAT(log.Take(),
                ElementsAre(StartsWith("E A message was begun before the previous one was ended")));
}

TEST_F(Rpc, SendingAndIdlingAllocateNothing)
{
    const auto frame = [&] {
        rpc.Call(MessageId(1), 7u, L"some text");
        rpc.Update();
    };
    EXPECT_EQ(CountAllocations(frame), 0u);
}

// A queued call runs without the queue's lock: another thread that queues meanwhile does not wait for it, and
// its call goes out after the running one. A call that raises is not run again, and those behind it wait for
// the next message or update; a call that sends runs none of those behind it first.
TEST_F(Rpc, QueuedCallsRunOnceEachWithoutHoldingTheQueue)
{
    int runs = 0;
    rpc.QueueWork([&] {
        ++runs;
        // Joining here would deadlock if the queue's lock were held while a call runs.
        std::thread([&] { rpc.QueueCall(MessageId(87), std::string("queued meanwhile")); }).join();
        rpc.Call(MessageId(87), std::string("running"));
    });
    rpc.QueueWork([&] {
        ++runs;
        throw std::runtime_error("raised");
    });
    rpc.QueueCall(MessageId(87), std::string("behind the raise"));

    EXPECT_THROW(rpc.Update(), std::runtime_error);
    EXPECT_EQ(runs, 2);
    EXPECT_THAT(TakeSent(), ElementsAre(Message(87, {"running"})));

    rpc.Call(MessageId(2));
    EXPECT_EQ(runs, 2);
    EXPECT_THAT(TakeSent(), ElementsAre(Message(87, {"behind the raise"}), Message(87, {"queued meanwhile"}),
                                        Message(2)));
}
