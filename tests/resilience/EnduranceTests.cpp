#include "resilience/Resilience.h"
#include "support/AudioStream.h"

#include <future>
#include <random>

using namespace Testing;

namespace
{

struct Endurance : GameTest
{
    /// One view's life, with its surfaces answered and audio read on other threads while this one sends.
    void RunCycle(View& speaker, const AudioStream& stream)
    {
        auto audio = std::async(std::launch::async, [&] {
            char samples[64];
            EXPECT_EQ(speaker.GetAudioData(stream.id, samples, sizeof(samples), DeadlineMs), 64);
        });

        RecordingListener page;
        page.answersAtOnce = false;
        const auto answerElsewhere = [&] {
            auto loader = std::async(std::launch::async, [&] { page.Answer(), page.Answer(); });
            ChatterUntilDone(speaker, loader);
            context->ProcessMessages();
            Sync();
        };

        const ViewOptions options = SmallView();
        context->CreateView(&options, L"", &page);
        answerElsewhere();
        const uint32_t width = 1 + random() % 32, color = random();
        page.view->Resize(width, 2);
        answerElsewhere();
        Show(page, color);
        EXPECT_EQ(page.frame, Pixels(size_t{2} * width, color));
        page.view->Destroy();
        EXPECT_THAT(page.surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));

        ChatterUntilDone(speaker, audio);
        CheckWhatTheHostGot();
        EXPECT_THAT(log.TakeProblems(), IsEmpty());
    }

    void ChatterUntilDone(View& speaker, const std::future<void>& work)
    {
        size_t lines = 20;
        EXPECT_TRUE(WaitUntil([&] {
            if (lines > 0)
            {
                --lines;
                said.push_back(std::string(1 + random() % 2000, static_cast<char>('a' + random() % 26)));
                speaker.SendText37(said.back().c_str());
            }
            context->ProcessMessages();
            context->DrawViews();
            return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
    }

    void CheckWhatTheHostGot()
    {
        Messages texts, expected;
        std::vector<int32_t> others;
        for (const Message& message : host.Take())
            message.id == 37 ? texts.push_back(message) : others.push_back(message.id);
        for (const std::string& text : std::exchange(said, {}))
            expected.push_back(Message(37, {1u, text}));

        messages += texts.size() + others.size();
        EXPECT_TRUE(texts == expected);
        EXPECT_EQ(std::erase(others, 87), 1u);
        EXPECT_THAT(others, ElementsAre(30, 8, 1));
    }

    std::mt19937 random{GetSeed()};
    Lines said;
    size_t messages = 0;
};

} // namespace

TEST_F(Endurance, EveryMessageArrivesWholeAndNothingKeepsGrowing)
{
    View& speaker = *Open().view;
    const AudioStream stream(host);
    stream.Fill(0, 100);
    const StandIn::Memory queue = StandIn::Memory::Open(host.GetQueueName(1));
    const auto measure = [&] {
        return std::pair(allocator.GetStatistics().liveBytes, *queue.At<uint32_t>(64));
    };

    // Both queues take a second segment when their first has been written to its end. Get that over with.
    const std::string filler(100'000, 'x');
    for (int i = 0; i < 4; ++i)
    {
        speaker.SendText37(filler.c_str());
        Deliver(500, {filler});
    }
    host.Take();
    const auto atStart = measure();

    const size_t cycles = IsLongRun() ? 10'000 : 300;
    for (size_t cycle = 0; cycle < cycles && !HasFailure(); ++cycle)
        RunCycle(speaker, stream);

    const auto [bytes, segments] = measure();
    EXPECT_EQ(measure(), atStart);
    std::printf("%zu cycles, %zu messages; %zu live bytes and %u segments, from %zu and %u\n", cycles,
                messages, bytes, segments, atStart.first, atStart.second);
}

// The listener fails the test on a surface that comes back twice, and on a frame shown from a surface that is
// back already or at a size other than that surface's. A frame shown from a surface that the host has not
// drawn into yet would be blank. Each frame is drawn before the next pump, so none is in doubt.
TEST_F(Endurance, ResizesAnsweredOnALoaderWhileTheGameDrawsHandEverySurfaceBackOnce)
{
    View& speaker = *Open().view;
    const AudioStream stream(host);
    stream.Fill(0, 100);
    RecordingListener& page = Open();
    page.answersAtOnce = false;
    const uint32_t id = page.view->GetId();
    constexpr StandIn::Color Painted = 0x80402010;
    size_t wrongFrames = 0;
    page.on["OnDraw"] = [&] {
        wrongFrames += std::ranges::count(page.frame, Painted) != std::ssize(page.frame);
    };

    const size_t resizes = IsLongRun() ? 5'000 : 100;
    for (size_t resize = 0; resize < resizes && !HasFailure(); ++resize)
    {
        page.view->Resize(1 + random() % 32, 1 + random() % 8);
        auto loader = std::async(std::launch::async, [&] { page.Answer(), page.Answer(); });
        auto audio = std::async(std::launch::async, [&] {
            char samples[64];
            return speaker.GetAudioData(stream.id, samples, sizeof(samples), DeadlineMs);
        });
        const auto isDone = [](const auto& work) {
            return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        EXPECT_TRUE(WaitUntil([&] {
            host.Paint(id, {0, 0, 10'000, 10'000}, Painted);
            host.Present(id);
            context->DrawViews();
            if (random() % 2 == 0)
                context->ProcessMessages();
            return isDone(loader) && isDone(audio);
        }));
        loader.get();
        EXPECT_EQ(audio.get(), 64);
    }
    Sync();
    Show(page, Painted);
    page.view->Destroy();
    EXPECT_EQ(wrongFrames, 0u);

    const Lines calls = page.Take();
    const auto count = [&](const std::string& call) {
        return std::ranges::count_if(calls, [&](const std::string& line) { return line.starts_with(call); });
    };
    EXPECT_THAT(page.surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));
    EXPECT_EQ(count("DestroySurface("), std::ssize(page.surfaces));
    EXPECT_EQ(std::ssize(page.surfaces), 2 * static_cast<ptrdiff_t>(resizes) + 2);
    EXPECT_EQ(std::ranges::count(host.Take(), 8, &Message::id), static_cast<ptrdiff_t>(resizes));
    std::printf("%zu resizes, %zd frames shown\n", resizes, count("OnDraw("));
}
