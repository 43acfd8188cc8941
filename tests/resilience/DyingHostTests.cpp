/*
 * Ends the host process at chosen points of a session and checks what the game's side makes of it:
 * waits return, losses are logged, and surfaces come back to their listeners. Each fixture test
 * leaves a context behind a dead host, and the shared teardown then shuts it down and runs a fresh
 * session. The last test turns the roles round and kills the game instead.
 */
#include "resilience/Resilience.h"
#include "support/AudioStream.h"

#include <future>

using namespace Testing;

namespace
{

/// Whatever the stage at which a test ends the host, the context must shut down and a new one must work.
struct DyingHost : IdleGameTest
{
    void TearDown() override
    {
        // Pumping and drawing must return even though nobody answers. The new session comes from
        // the same factory, so state left over from the dead host would show there, and the base
        // teardown has to wait until that session has stopped.
        context->ProcessMessages();
        context->DrawViews();
        Stop();
        EXPECT_THAT(listeners, Each(testing::Property(&RecordingListener::IsReleased, true)));

        Session next;
        next.Start(*factory);
        RecordingListener& page = next.Open();
        next.Show(page, 0x12345678);
        EXPECT_EQ(page.frame, Pixels(12, 0x12345678));
        next.Stop();
        IdleGameTest::TearDown();
    }

    /// Runs `wait` on this thread, and ends the host once the request of that id has reached it.
    void KillDuring(int32_t request, const std::function<void()>& wait)
    {
        host.Ignore(request);
        // The kill needs its own thread because this one blocks in the wait. It goes by the first
        // message taken, whatever its id. The future's destructor joins, so the host is dead by
        // the time this function returns.
        const auto killer = std::async(std::launch::async, [&] {
            EXPECT_TRUE(WaitUntil([&] { return !host.Take().empty(); }));
            host.Kill();
        });
        wait();
    }
};

const auto NoHandleForTheHost = StartsWith("W Unable to duplicate shared memory handles");

} // namespace

TEST_F(DyingHost, BeforeTheHandshake)
{
    ASSERT_TRUE(Launch(*Initialize()));
    host.Kill();
    context->SendContextCommand93();
}

TEST_F(DyingHost, DuringACreation)
{
    Start(*Initialize());
    const ViewOptions options = SmallView();
    RecordingListener &confirmed = AddListener(), &unanswered = AddListener();
    unanswered.answersAtOnce = false;
    context->CreateView(&options, L"", &confirmed);
    context->CreateView(&options, L"", &unanswered);
    host.Take();
    host.Kill();

    // The first view's surfaces were answered while the host lived; these two answers come too
    // late, and each logs one failed handle copy. The pump then meets the first view's events,
    // which died with the host.
    unanswered.Answer();
    unanswered.Answer();
    context->ProcessMessages();
    EXPECT_EQ(confirmed.Take().back(), "OnError(1, Unable to open rendering events)");
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre(NoHandleForTheHost, NoHandleForTheHost, "E Unable to open events for view 1"));
}

TEST_F(DyingHost, InAResize)
{
    Start(*Initialize());
    RecordingListener& page = Open();
    page.view->Resize(5, 5);
    // Runs inside Resize, once for each surface it asks for; the check keeps a second request from
    // killing the host again.
    page.on["CreateSurface"] = [&] { host.HasEnded() ? void() : host.Kill(); };
    page.view->Resize(6, 6);

    EXPECT_EQ(page.view->GetWidth(), 5u);
    EXPECT_THAT(log.TakeProblems(), ElementsAre(NoHandleForTheHost));
    // Surfaces made for the failed resize must come back too, not just those of the 5 by 5 view.
    page.view->Destroy();
    EXPECT_THAT(page.surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));
}

TEST_F(DyingHost, WithAFrameRequested)
{
    Start(*Initialize());
    RecordingListener& page = Open(SmallView(&ViewOptions::IsOnDemand));
    KillDuring(13, [&] {
        page.view->RequestFrame();
        EXPECT_EQ(page.view->DrawRequestedFrame(), ViewStatus::NotPossible);
    });

    // The failed wait has also cleared the request, so the view does not stay stuck waiting for a
    // frame that cannot come.
    EXPECT_EQ(page.view->IsRequestedFrameReady(), ViewStatus::NothingRequested);
    EXPECT_THAT(page.Take(), IsEmpty());
    EXPECT_THAT(log.TakeProblems(), ElementsAre("W Wait for draw signal failed"));
}

TEST_F(DyingHost, InAnAudioWait)
{
    Start(*Initialize());
    View& view = *Open().view;
    const AudioStream stream(host);

    // Held here too, so that the call gets as far as its wait however soon the host ends.
    const std::string name = "NerovastAudioHandle_" + stream.suffix;
    const StandIn::Handle event(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()));
    KillDuring(87, [&] { EXPECT_EQ(view.GetAudioData(stream.id, nullptr, 8, 0), -1); });
    EXPECT_THAT(log.TakeProblems(), ElementsAre("E Waiting on audio handle " + name + " failed!"));
}

TEST_F(DyingHost, InADownload)
{
    Start(*Initialize());
    Deliver(59, {1u, L"name", L"path", 5u, L""});
    host.Send(57, {1u, host.Share("hello"), 5u});
    // The message outlives its sender in the queue, but the memory handle it names belonged to the
    // dead process, so the download can only fail.
    host.Kill();

    context->ProcessMessages();
    EXPECT_EQ(contextListener.Take().back(), "OnDownloadFailed(1, 1)");
    EXPECT_THAT(log.TakeProblems(), ElementsAre(_, StartsWith("E Unable to open download shared memory")));
}

TEST(AKilledGame, TakesItsHostWithIt)
{
    ScriptedHost host;
    const std::string name = UniqueName();
    // Created before the game starts, because the game is given only its name and signals through
    // it.
    const StandIn::Handle created(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
    host.Expect();
    const StandIn::Handle game(StartProgram("LoadingGame.exe linger " + name));
    ASSERT_TRUE(WaitFor(created.get()));
    host.Meet();

    // Termination runs no cleanup in the game, so the host's end cannot depend on a shutdown
    // message.
    TerminateProcess(game.get(), 1);
    EXPECT_TRUE(WaitFor(host.process.get()));
}
