/*
 * Repeats whole view lives and resizes many times while other threads answer surface requests and
 * read audio, to bring out lost messages, leaks and surfaces freed twice or never. The test's own
 * thread sends, pumps and draws until the background work is done, then compares what the host and
 * the listeners recorded with what was asked for. Sizes, texts and the choice of when to pump come
 * from a seeded generator. A long run uses the same steps with more rounds.
 */
#include "resilience/Resilience.h"
#include "support/AudioStream.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <random>

using namespace Testing;

namespace
{

struct Endurance : GameTest
{
    /// One view's life, with its surfaces answered and audio read on other threads while this one sends.
    void RunCycle(View& speaker, const AudioStream& stream)
    {
        // Started before the view exists and awaited only at the end of the cycle, so its request
        // can land anywhere among the other messages.
        auto audio = std::async(std::launch::async, [&] {
            char samples[64];
            EXPECT_EQ(speaker.GetAudioData(stream.id, samples, sizeof(samples), DeadlineMs), 64);
        });

        RecordingListener page;
        page.answersAtOnce = false;
        // A creation and a resize each ask for two surfaces, hence two answers. The chatter pumps
        // before it looks whether the loader is done, so the last answer may fall between the two;
        // the extra pump picks up what it left.
        const auto answerElsewhere = [&] {
            auto loader = std::async(std::launch::async, [&] { page.Answer(), page.Answer(); });
            ChatterUntilDone(speaker, loader);
            context->ProcessMessages();
            Sync();
        };

        const ViewOptions options = SmallView();
        context->CreateView(&options, L"", &page);
        answerElsewhere();
        // Between 1 and 32 pixels wide at height 2, so a width of 32 must show 64 pixels of the
        // one colour.
        const uint32_t width = 1 + random() % 32, color = random();
        page.view->Resize(width, 2);
        answerElsewhere();
        Show(page, color);
        EXPECT_EQ(page.frame, Pixels(size_t{2} * width, color));
        // The listener is a local of this function, so the view has to be gone before it returns.
        page.view->Destroy();
        EXPECT_THAT(page.surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));

        ChatterUntilDone(speaker, audio);
        CheckWhatTheHostGot();
        EXPECT_THAT(log.TakeProblems(), IsEmpty());
    }

    // Each poll sends at most one line, then pumps and draws. After 20 lines it only pumps, which
    // bounds the traffic when the work is slow. The work is checked last, so even finished work
    // gets one line.
    void ChatterUntilDone(View& speaker, const std::future<void>& work)
    {
        size_t lines = 20;
        EXPECT_TRUE(WaitUntil([&] {
            if (lines > 0)
            {
                --lines;
                // Recorded before it is sent, in sending order, so that the check can compare the
                // two lists directly.
                said.push_back(std::string(1 + random() % 2000, static_cast<char>('a' + random() % 26)));
                speaker.SendText37(said.back().c_str());
            }
            context->ProcessMessages();
            context->DrawViews();
            return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
    }

    // Splits the host's messages into texts, which must match in content and order, and the ids of
    // the rest. The recorded lines are emptied on the way, so each cycle is checked on its own.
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
        // The audio request comes from another thread and has no fixed place, so it is taken out
        // before the order of the rest is checked. What remains comes from the cycle's creation,
        // resize and destruction, in that order.
        EXPECT_EQ(std::erase(others, 87), 1u);
        EXPECT_THAT(others, ElementsAre(30, 8, 1));
    }

    // Used on the test's own thread only: the generator has no lock, and the order of draws must
    // not depend on scheduling.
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
    // Pairs the live bytes of the allocator with the segment count, read straight from the queue's
    // shared memory.
    const auto measure = [&] {
        return std::pair(allocator.GetStatistics().liveBytes, *queue.At<uint32_t>(64));
    };

    // Both queues take a second segment when their first has been written to its end. Get that over with.
    const std::string filler(100'000, 'x');
    // The four texts come to 400,000 bytes each way, more than a segment of 256 KiB holds.
    for (int i = 0; i < 4; ++i)
    {
        speaker.SendText37(filler.c_str());
        Deliver(500, {filler});
    }
    // Drops the filler and the opening messages, which the first cycle's check would otherwise
    // count as its own.
    host.Take();
    const auto atStart = measure();

    const size_t cycles = IsLongRun() ? 10'000 : 300;
    for (size_t cycle = 0; cycle < cycles && !HasFailure(); ++cycle)
        RunCycle(speaker, stream);

    const auto [bytes, segments] = measure();
    // Exact equality: a single byte kept per cycle, or one more segment, fails the test.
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
    // Set only after the view has opened, so its first two surfaces were answered at once and just
    // the resizes are left to the loader.
    page.answersAtOnce = false;
    const uint32_t id = page.view->GetId();
    constexpr StandIn::Color Painted = 0x80402010;
    size_t wrongFrames = 0;
    // Adds one for a frame in which any pixel differs from the painted colour, however many
    // differ.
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
            // The rectangle is larger than any size used here, so it covers the page whichever
            // resize the host has reached.
            host.Paint(id, {0, 0, 10'000, 10'000}, Painted);
            host.Present(id);
            context->DrawViews();
            // Pumping on about half of the rounds lets frames be drawn both before and after an
            // answer is taken in.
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

    // Taken after Destroy, so that the return of the last two surfaces is among the calls.
    const Lines calls = page.Take();
    const auto count = [&](const std::string& call) {
        return std::ranges::count_if(calls, [&](const std::string& line) { return line.starts_with(call); });
    };
    EXPECT_THAT(page.surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));
    // As many returns as surfaces, with each surface back, means one return for each. Two surfaces
    // per resize and two from the opening make 202 after 100 resizes.
    EXPECT_EQ(count("DestroySurface("), std::ssize(page.surfaces));
    EXPECT_EQ(std::ssize(page.surfaces), 2 * static_cast<ptrdiff_t>(resizes) + 2);
    // One message for each resize, although each takes two answers: none is lost and none is sent
    // twice.
    EXPECT_EQ(std::ranges::count(host.Take(), 8, &Message::id), static_cast<ptrdiff_t>(resizes));
    std::printf("%zu resizes, %zd frames shown\n", resizes, count("OnDraw("));
}

namespace
{

/// A thread of the game's that owns its device: the game answers surfaces and frees them there.
class RenderThread
{
public:
    RenderThread() : m_thread([this] { Serve(); }) {}
    // Work already posted is still done before the thread ends, because the loop leaves only when
    // the list is empty. The flag is set under the lock so that the thread cannot miss it between
    // its check and its sleep.
    ~RenderThread()
    {
        {
            const std::scoped_lock lock(m_mutex);
            m_isEnding = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    std::future<void> Post(std::function<void()> work)
    {
        std::packaged_task<void()> task(std::move(work));
        // The future has to be taken before the task is moved into the list. Unlike one from
        // std::async, it does not block when it is dropped.
        std::future<void> done = task.get_future();
        {
            const std::scoped_lock lock(m_mutex);
            m_work.push_back(std::move(task));
        }
        m_wake.notify_one();
        return done;
    }

    /// Waits for the thread to do it, as the game's thread does inside a callback.
    bool Do(std::function<void()> work)
    {
        // False means that the time ran out, not that the work was dropped: it may still run
        // later, so it must not refer to locals of the caller. Calling this on the thread itself
        // would wait for work that cannot start.
        return Post(std::move(work)).wait_for(std::chrono::milliseconds(DeadlineMs)) ==
               std::future_status::ready;
    }

private:
    void Serve()
    {
        for (;;)
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_isEnding || !m_work.empty(); });
            if (m_work.empty())
                return;
            std::packaged_task<void()> task = std::move(m_work.front());
            m_work.pop_front();
            // Released before the task runs, so that others can post meanwhile. Tasks run one at a
            // time, in the order posted.
            lock.unlock();
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_work;
    bool m_isEnding = false;
    // Declared last: the thread starts in the constructor and uses the members above at once.
    std::thread m_thread;
};

} // namespace

// Three pages are each resized twice between draws. Each page's render thread answers the first resize at
// once, and the second while the game waits for that thread in DestroySurface(), as it frees what comes back.
// The listener fails the test on a surface that comes back twice, and on a frame shown from a surface that is
// back already or at a size other than that surface's. A frame shown from a surface that the host has not
// drawn into yet would be blank.
TEST_F(Endurance, ResizesAnsweredOnRenderThreadsWhileTheGameWaitsForThemHandEverySurfaceBackOnce)
{
    View& speaker = *Open().view;
    const AudioStream stream(host);
    stream.Fill(0, 100);
    constexpr StandIn::Color Painted = 0x80402010;
    constexpr size_t Pages = 3;

    struct RenderedPage
    {
        // The task owns the requests it answers, so the page can fill its lists again before the
        // thread gets to them.
        void Answer(std::deque<RecordingListener::Request> requests)
        {
            answers.push_back(render.Post([requests = std::move(requests)] {
                for (const auto& [response, surface] : requests)
                    response->Signal(surface);
            }));
        }

        RecordingListener* page = nullptr;
        RenderThread render;
        std::deque<RecordingListener::Request> held;
        std::vector<std::future<void>> answers;
        size_t wrongFrames = 0;
        size_t waitsThatEnded = 0;
        size_t answersWhileWaiting = 0;
    };
    // Callbacks and tasks refer to these elements, so they live in a fixed array and never move.
    std::array<RenderedPage, Pages> pages;
    for (RenderedPage& rendered : pages)
    {
        RecordingListener& page = *(rendered.page = &Open());
        page.answersAtOnce = false;
        page.on["OnDraw"] = [&] {
            rendered.wrongFrames += std::ranges::count(page.frame, Painted) != std::ssize(page.frame);
        };
        // Runs on the game's thread. The held answers are posted ahead of the empty task, and the
        // thread works in order, so they are signalled before the wait ends, while the game is
        // still inside this callback.
        page.on["DestroySurface"] = [&] {
            if (!rendered.held.empty())
            {
                rendered.Answer(std::exchange(rendered.held, {}));
                ++rendered.answersWhileWaiting;
            }
            rendered.waitsThatEnded += rendered.render.Do([] {});
        };
    }

    const size_t rounds = IsLongRun() ? 2'500 : 50;
    for (size_t round = 0; round < rounds && !HasFailure(); ++round)
    {
        for (RenderedPage& rendered : pages)
        {
            RecordingListener& page = *rendered.page;
            page.view->Resize(1 + random() % 32, 1 + random() % 8);
            // Taking the requests out between the two resizes keeps their answers apart. The
            // second set is held back before the first is posted, so it is there when the first
            // surface comes back.
            auto first = std::exchange(page.requests, {});
            page.view->Resize(1 + random() % 32, 1 + random() % 8);
            rendered.held = std::exchange(page.requests, {});
            rendered.Answer(std::move(first));
        }
        auto audio = std::async(std::launch::async, [&] {
            char samples[64];
            return speaker.GetAudioData(stream.id, samples, sizeof(samples), DeadlineMs);
        });
        const auto isDone = [](const auto& work) {
            return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        EXPECT_TRUE(WaitUntil([&] {
            for (RenderedPage& rendered : pages)
            {
                host.Paint(rendered.page->view->GetId(), {0, 0, 10'000, 10'000}, Painted);
                host.Present(rendered.page->view->GetId());
            }
            context->DrawViews();
            if (random() % 2 == 0)
                context->ProcessMessages();
            return std::ranges::all_of(pages,
                                       [&](RenderedPage& rendered) {
                                           // The held requests go out only from a returned
                                           // surface, so a round ends once each page has had one
                                           // back and its answers are done.
                                           return rendered.held.empty() &&
                                                  std::ranges::all_of(rendered.answers, isDone);
                                       }) &&
                   isDone(audio);
        }));
        // Leaves only the next round's answers to be polled; the finished ones carry nothing more.
        for (RenderedPage& rendered : pages)
            rendered.answers.clear();
        EXPECT_EQ(audio.get(), 64);
    }
    Sync();

    size_t destroyed = 0;
    for (RenderedPage& rendered : pages)
    {
        RecordingListener& page = *rendered.page;
        Show(page, Painted);
        page.view->Destroy();
        const Lines calls = page.Take();
        const auto count = [&](const std::string& call) {
            return std::ranges::count_if(calls,
                                         [&](const std::string& line) { return line.starts_with(call); });
        };
        EXPECT_EQ(rendered.wrongFrames, 0u);
        EXPECT_THAT(page.surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));
        EXPECT_EQ(count("DestroySurface("), std::ssize(page.surfaces));
        // Two resizes of two surfaces each round, and two from the opening: 202 after 50 rounds.
        EXPECT_EQ(std::ssize(page.surfaces), 4 * static_cast<ptrdiff_t>(rounds) + 2);
        // Each return waited for the render thread and none ran out of time, so the two threads
        // never blocked each other.
        EXPECT_EQ(rendered.waitsThatEnded, page.surfaces.size());
        // Exactly one return in each round found the second answers still held, so the case under
        // test did occur in each.
        EXPECT_EQ(rendered.answersWhileWaiting, rounds);
        destroyed += page.surfaces.size();
        std::printf("%zd frames shown on a page\n", count("OnDraw("));
    }
    // For 50 rounds on three pages this is 300 messages, one for each resize.
    EXPECT_EQ(std::ranges::count(host.Take(), 8, &Message::id), static_cast<ptrdiff_t>(2 * rounds * Pages));
    std::printf("%zu rounds of two resizes on %zu pages, %zu surfaces back\n", rounds, Pages, destroyed);
}
