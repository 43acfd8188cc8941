#include "support/AudioStream.h"
#include "support/GameTest.h"

#include <future>

using namespace Testing;

namespace
{

struct Images : GameTest
{
    /// The name of the block, from the two events that announce an image.
    std::string TakeAnnouncement()
    {
        const Messages events = host.Take();
        Wire::Reader in = events.at(0).Read();
        in.UInt(), in.Text(), in.Text();
        const std::string block = in.Text();
        EXPECT_THAT(events,
                    ElementsAre(Message(36, {1u, "_nerovastCreateImageData", "map", block}, 2), updated));
        return block;
    }

    const Message updated{36, {1u, "_nerovastUpdatedImageData", "map"}, 1};
};

using Audio = GameTest;

} // namespace

TEST_F(Images, LieInANamedBlockUntilReleasedOrTheirViewEnds)
{
    View& view = *Open().view;
    ImageData* image = view.CreateImageData("map", 2, 2, "top-row-lowerrow", true);
    const std::string block = TakeAnnouncement();
    EXPECT_THAT(block, AllOf(SizeIs(28), ContainsRegex("^\\w+-\\w+-4\\w+-\\w+-\\w\\w\\w\\w$")));
    EXPECT_EQ(host.Peek(block, 28), Hex("02000000 02000000") + "lowerrowtop-row-" + Hex("00000000"));

    image->Update("0123456789abcdef", false);
    EXPECT_THAT(host.Take(), ElementsAre(updated));
    EXPECT_EQ(host.Peek(block, 24).substr(8), "0123456789abcdef");

    view.CreateImageData("map", 1, 1, "left", false);
    const std::string other = TakeAnnouncement();
    image->Release();
    EXPECT_TRUE(!MemoryExists(block) && MemoryExists(other));
    view.Destroy();
    EXPECT_FALSE(MemoryExists(other));
}

TEST_F(Images, AnUpdateTakesTheMutexButDoesNotHangOnIt)
{
    ImageData* image = Open().view->CreateImageData("map", 1, 1, "old.", false);
    const std::string block = TakeAnnouncement();
    const StandIn::Handle mutex(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, ("m" + block).c_str()));
    image->Update("mid.", false);

    std::promise<void> held, updatedMeanwhile;
    const auto reader = std::async(std::launch::async, [&] {
        EXPECT_TRUE(WaitFor(mutex.get()));
        held.set_value();
        updatedMeanwhile.get_future().wait();
        EXPECT_TRUE(ReleaseMutex(mutex.get()));
    });
    held.get_future().wait();
    image->Update("new.", false);
    updatedMeanwhile.set_value();
    EXPECT_EQ(host.Peek(block, 12).substr(8), "new.");
}

TEST_F(Images, OneWhoseSizeDoesNotFit32BitsIsRejected)
{
    View& view = *Open().view;
    EXPECT_EQ(view.CreateImageData("map", 0x8000, 0x8000, "", false), nullptr);
    EXPECT_EQ(view.CreateImageData("map", 0x80000000, 0x80000000, "", false), nullptr);
    EXPECT_EQ(log.TakeProblems(), Lines(2, "E Unable to map shared memory for ImageData!"));
    EXPECT_THAT(host.Take(), IsEmpty());
}

TEST_F(Audio, CopiesWhatIsUnreadAroundTheEndOfTheRing)
{
    View& view = *Open().view;
    const AudioStream stream(host);
    const struct
    {
        int32_t start, end, size, count;
    } reads[] = {{10, 10, 50, 0},         {10, 30, 50, 20}, {19'900, 100, 50, 50}, {19'900, 100, 999, 200},
                 {1, 0, 100'000, 16'384}, {10, 30, 0, 0},   {10, 30, -1, 0}};
    for (const auto& [start, end, size, count] : reads)
    {
        stream.Fill(start, end);
        std::string buffer(20'000, '?'), expected = buffer;
        for (int32_t i = 0; i < count; ++i)
            expected[i] = static_cast<char>((start + i) % 20'000);

        EXPECT_EQ(view.GetAudioData(stream.id, buffer.data(), size, DeadlineMs), count);
        EXPECT_TRUE(buffer == expected);
        EXPECT_THAT(host.Take(), ElementsAre(Message(87, {1u, stream.id, std::min(size, 16'384)})));
    }
    EXPECT_EQ(view.GetAudioData(stream.id, nullptr, 10, 0), 0);
}

TEST_F(Audio, FromAnotherThreadLeavesWithTheNextPump)
{
    View& view = *Open().view;
    const AudioStream stream(host);
    stream.Fill(0, 8);
    char buffer[8];
    auto count = std::async(std::launch::async, [&] { return view.GetAudioData(stream.id, buffer, 8, -5); });

    ASSERT_TRUE(WaitUntil([&] { return !log.Take("T").empty(); }));
    EXPECT_THAT(host.Take(), IsEmpty());
    context->ProcessMessages();
    EXPECT_EQ(count.get(), 8);
}

TEST_F(Audio, EachFailureIsLoggedAndGivesMinusOne)
{
    View& view = *Open().view;
    const auto fail = [&](int32_t stream, int32_t timeoutMs = 0) {
        char buffer[8];
        EXPECT_EQ(view.GetAudioData(stream, buffer, 8, timeoutMs), -1);
        return log.TakeProblems();
    };
    EXPECT_THAT(fail(7), ElementsAre("E Unable to open audio wait handle NerovastAudioHandle__1_7"));

    const AudioStream stream(host);
    EXPECT_THAT(fail(stream.id),
                ElementsAre(_, "E Unable to open memory with key \"NerovastAudioStartEndMemory_" +
                                   stream.suffix + "\" for audio data."));
    stream.Fill(0, 1, 1 << 20);
    EXPECT_THAT(fail(stream.id), ElementsAre(_, "E Unable to map memory with key \"NerovastAudioMemory_" +
                                                    stream.suffix + "\" for audio data."));
    for (const auto& [start, end, capacity] : {std::tuple{0, 0, 0}, {-1, 5, 10}, {0, 10, 10}, {10, 0, 10}})
    {
        stream.Fill(start, end, capacity);
        EXPECT_THAT(fail(stream.id), ElementsAre(HasSubstr("is out of bounds")));
    }

    host.Ignore(87);
    EXPECT_THAT(fail(stream.id, 10), ElementsAre("W Wait for audio data on handle NerovastAudioHandle_" +
                                                 stream.suffix + " timed out!"));
}
