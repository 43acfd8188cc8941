#include "support/AudioStream.h"
#include "support/GameTest.h"

#include <algorithm>
#include <atomic>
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

using AudioRead = std::optional<std::string>;
const AudioRead Failed;

/// The bytes that a read of bytes [start, end) of the ring copies.
AudioRead Ring(int32_t start, int32_t end)
{
    std::string bytes;
    for (int32_t i = start; i < end; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

/// The test answers the stream's requests itself, when it pleases, as a slow host would.
struct LateAudio : GameTest
{
    void SetUp() override
    {
        GameTest::SetUp();
        view = Open().view;
        host.Ignore(87);
    }

    /// Answers the next request that reaches the host, from another thread, so that this one may wait in its
    /// read meanwhile.
    std::future<void> AnswerWhenAsked(int32_t start, int32_t end)
    {
        return std::async(std::launch::async, [=, this] {
            EXPECT_TRUE(WaitUntil([&] { return IsAsked(); }));
            stream.Answer(start, end);
        });
    }

    /// Whether a request has reached the host since the last look.
    bool IsAsked()
    {
        return std::ranges::any_of(host.Take(), [](const Message& message) { return message.id == 87; });
    }

    /// Pumps until a request from another thread has left.
    void PumpUntilAsked()
    {
        EXPECT_TRUE(WaitUntil([&] {
            context->ProcessMessages();
            return IsAsked();
        }));
    }

    AudioRead Read(int32_t timeoutMs)
    {
        std::string buffer(64, '?');
        const int32_t count = view->GetAudioData(stream.id, buffer.data(), 64, timeoutMs);
        if (count < 0)
            return Failed;
        buffer.resize(count);
        return buffer;
    }

    std::future<AudioRead> ReadOnAnotherThread(int32_t timeoutMs)
    {
        return std::async(std::launch::async, [=, this] { return Read(timeoutMs); });
    }

    View* view = nullptr;
    const AudioStream stream{host, false};
    const std::string timedOut =
        "W Wait for audio data on handle NerovastAudioHandle_" + stream.suffix + " timed out!";
};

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

TEST_F(LateAudio, AReadAfterOneThatTimedOutWaitsForItsOwnAnswer)
{
    stream.Make();
    const std::function<void()> timeOuts[] = {
        [&] { EXPECT_EQ(Read(10), Failed); },
        [&] {
            EXPECT_EQ(ReadOnAnotherThread(10).get(), Failed);
            context->ProcessMessages();
        },
    };
    const std::function<AudioRead()> nextReads[] = {
        [&] {
            auto answer = AnswerWhenAsked(10, 16);
            const AudioRead bytes = Read(DeadlineMs);
            answer.get();
            return bytes;
        },
        [&] {
            auto read = ReadOnAnotherThread(0);
            PumpUntilAsked();
            stream.Answer(10, 16);
            return read.get();
        },
    };
    for (const auto& timeOut : timeOuts)
        for (const auto& nextRead : nextReads)
        {
            timeOut();
            EXPECT_TRUE(IsAsked());
            stream.Answer(0, 4);
            EXPECT_EQ(nextRead(), Ring(10, 16));
            EXPECT_THAT(log.TakeProblems(), ElementsAre(timedOut));
        }
}

TEST_F(LateAudio, ARequestThatFoundNoStreamYetMayStillBeAnswered)
{
    EXPECT_EQ(ReadOnAnotherThread(0).get(), Failed);
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre("E Unable to open audio wait handle NerovastAudioHandle_" + stream.suffix));

    // The page makes its stream before the request leaves, and answers it.
    stream.Make();
    PumpUntilAsked();
    stream.Answer(0, 4);

    auto answer = AnswerWhenAsked(10, 16);
    EXPECT_EQ(Read(0), Ring(10, 16));
    answer.get();
}

TEST_F(LateAudio, AnAnswerThatComesAfterTheNextRequestPutsOnlyThatReadOutOfStep)
{
    stream.Make();
    EXPECT_EQ(Read(10), Failed);
    EXPECT_TRUE(IsAsked());

    // Nothing tells the late answer from the second request's own.
    auto late = AnswerWhenAsked(0, 4);
    EXPECT_EQ(Read(DeadlineMs), Ring(0, 4));
    late.get();
    stream.Answer(10, 16);

    auto answer = AnswerWhenAsked(20, 26);
    EXPECT_EQ(Read(DeadlineMs), Ring(20, 26));
    answer.get();
    EXPECT_THAT(log.TakeProblems(), ElementsAre(timedOut));
}

TEST_F(LateAudio, AReadOfAnotherStreamWaitingMeanwhileChangesNothing)
{
    stream.Make();
    const AudioStream other(host, true, -stream.id);
    std::string otherBytes(8, '?');
    auto otherRead =
        std::async(std::launch::async, [&] { return view->GetAudioData(other.id, otherBytes.data(), 8, 0); });
    PumpUntilAsked();

    EXPECT_EQ(Read(10), Failed);
    EXPECT_TRUE(IsAsked());
    stream.Answer(0, 4);
    auto answer = AnswerWhenAsked(10, 16);
    EXPECT_EQ(Read(DeadlineMs), Ring(10, 16));
    answer.get();

    other.Answer(30, 38);
    EXPECT_EQ(otherRead.get(), 8);
    EXPECT_EQ(otherBytes, *Ring(30, 38));
    EXPECT_THAT(log.TakeProblems(), ElementsAre(timedOut));
}

TEST_F(LateAudio, ASecondAnswerToOneRequestIsThrownAway)
{
    stream.Make();
    auto answer = AnswerWhenAsked(0, 4);
    EXPECT_EQ(Read(DeadlineMs), Ring(0, 4));
    answer.get();
    stream.Answer(4, 8);

    auto read = ReadOnAnotherThread(0);
    PumpUntilAsked();
    stream.Answer(10, 16);
    EXPECT_EQ(read.get(), Ring(10, 16));
    const std::string line = "D Throwing away an audio answer that no read waits for on handle ";
    EXPECT_THAT(log.Take("D"), Contains(line + "NerovastAudioHandle_" + stream.suffix));
}

TEST_F(LateAudio, TwoReadsOfOneStreamGetAnAnswerEach)
{
    stream.Make();

    // The first read is held between its request and its wait, and its answer is there before it waits, for
    // the second read to take: nothing tells the two answers apart.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> isHeld = false;
    log.onLine = [&](const std::string& line) {
        if (line.ends_with("waiting for Host audio data") && !isHeld.exchange(true))
            released.wait();
    };
    auto first = ReadOnAnotherThread(5'000);
    PumpUntilAsked();
    stream.Answer(0, 4);

    auto answer = std::async(std::launch::async, [&] {
        EXPECT_TRUE(WaitUntil([&] { return IsAsked(); }));
        release.set_value();
        stream.Answer(0, 4);
    });
    EXPECT_EQ(Read(DeadlineMs), Ring(0, 4));
    answer.get();
    EXPECT_EQ(first.get(), Ring(0, 4));
    log.onLine = nullptr;
}
