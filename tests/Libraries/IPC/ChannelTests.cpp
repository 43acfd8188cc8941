#include "Libraries/IPC/Detail/IPCImpl.h"
#include "host/Queue.h"
#include "support/FloorTest.h"

using namespace Nerovast::IPC;
using namespace Testing;

namespace
{

struct Channels : FloorTest, IIPCListener
{
    void OnData(const Channel& from, const void* data, uint32_t size) override
    {
        calls.emplace_back(static_cast<const char*>(data), size);
        if (calls.back() == "close")
            from.Close();
        if (answer)
            answer();
    }
    void OnClosed(const Channel&) override { calls.push_back("OnClosed"); }
    void OnConnected(const Channel&) override { calls.push_back("OnConnected"); }
    void OnDisconnected(const Channel&) override { calls.push_back("OnDisconnected"); }
    void OnQueueStatus(const Channel&, double send, double receive) override
    {
        calls.push_back(PrintToString(std::pair(send * 1024, receive * 1024)));
    }

    const ChannelId id{MakeRandomUuid(), MakeRandomUuid()};
    const std::string first = ToText(id.first).data();
    const std::string second = ToText(id.second).data();
    Detail::IPCImpl ipc;
    const Channel channel{&ipc, id};
    Lines calls;
    std::function<void()> answer;
};

} // namespace

TEST(QueueNames, AreUuidsInStorageOrder)
{
    EXPECT_STREQ(ToText({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8}).data(),
                 "01234567-89ab-cdef-0102-030405060708");
}

TEST_F(Channels, ThisSideWritesTheFirstQueueAndReadsTheSecond)
{
    ipc.Connect(id, this);
    std::memcpy(channel.GetSendNode(3), "out", 3);
    channel.Commit();
    EXPECT_EQ(StandIn::Queue(first).Pop(), "out");

    Detail::IPCImpl otherSide;
    ASSERT_TRUE(otherSide.OpenConnection(id, nullptr, false));
    for (const char* text : {"one", "two"})
    {
        std::memcpy(otherSide.GetSendNode(id, 3), text, 3);
        otherSide.Commit(id);
    }
    channel.Receive();
    EXPECT_THAT(calls, ElementsAre("OnConnected", "(1, 1)", "one", "two"));
}

TEST_F(Channels, ConnectingAgainKeepsTheMessagesInFlight)
{
    ipc.Connect(id, this);
    StandIn::Queue(second).Push("early");
    ipc.Connect(id, this);
    channel.Receive();
    EXPECT_THAT(calls, ElementsAre("OnConnected", "OnConnected", "(1, 1)", "early"));
    EXPECT_FALSE(StandIn::Queue(first).IsClosed());
}

TEST_F(Channels, AChannelClosedByItsListenerOnlyReportsFurtherUse)
{
    ipc.Connect(id, this);
    StandIn::Queue fromLibrary(first), toLibrary(second);
    toLibrary.Push("close");
    toLibrary.Push("too late");
    channel.Receive();
    EXPECT_TRUE(fromLibrary.IsClosed());

    channel.Receive();
    EXPECT_EQ(channel.GetSendNode(8), nullptr);
    EXPECT_EQ(channel.Enqueue(8), nullptr);
    channel.Commit();
    channel.Close();
    EXPECT_THAT(calls, ElementsAre("OnConnected", "(1, 1)", "close", "OnClosed"));
    const auto report = [&](const std::string& attempt) {
        return "A Assert failure: no such channel trying " + attempt + " " + first + " " + second;
    };
    EXPECT_THAT(log.Take(),
                ElementsAre(report("to receive data through unregistered channel with id"),
                            report("to get a send node for id"), report("to enqueue more on a node for id"),
                            report("commit a node for id"), report("to close unregistered channel")));
}

TEST_F(Channels, SizesBeyond32BitsAreRefused)
{
    ipc.Connect(id, this);
    EXPECT_EQ(channel.GetSendNode(1ull << 32), nullptr);
    EXPECT_EQ(channel.Enqueue(1ull << 32), nullptr);
    EXPECT_THAT(log.Take(), ElementsAre("A Assert failure: Node for sending exceeds maximum allowed size "
                                        "Node max size: 2^32B; Actual size: 4294967296",
                                        "A Assert failure: Enqueue size exceeds maximum allowed size "
                                        "Enqueue max size: 2^32B; Actual size: 4294967296"));
}

TEST_F(Channels, AQueueThatCannotBeMadeTakesTheOtherWithIt)
{
    const StandIn::Handle squatter(CreateEventA(nullptr, FALSE, FALSE, second.c_str()));
    ipc.Connect(id, this);
    EXPECT_THAT(calls, ElementsAre("OnDisconnected"));
    EXPECT_THAT(log.Take(), Contains("W Unable to establish connection [" + first + ";" + second + "]"));
    EXPECT_FALSE(MemoryExists(first));
}

TEST_F(Channels, AReceivePassEndsThoughTheHostAnswersEachMessageAtOnce)
{
    ipc.Connect(id, this);
    StandIn::Queue toLibrary(second);
    answer = [&] {
        if (calls.size() < 100'000)
            toLibrary.Push("again");
    };
    toLibrary.Push("again");
    channel.Receive();

    // No more than segment 0 could hold when the pass began, at 25 bytes a node; the rest comes next time.
    const size_t firstPass = calls.size() - 2;
    EXPECT_GT(firstPass, 1000u);
    EXPECT_LE(firstPass, (0x40000u - 8) / 25);
    channel.Receive();
    EXPECT_GT(calls.size(), firstPass + 1000);
}
