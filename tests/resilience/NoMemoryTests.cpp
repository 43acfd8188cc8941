#include "resilience/Resilience.h"
#include "support/Script.h"

using namespace Testing;

namespace
{

/// The parameter tells whether the allocator stays empty after its first refusal.
struct NoMemory : IdleGameTest, testing::WithParamInterface<bool>
{
    /// False at the first step whose result is a failure.
    bool Live(Session& game)
    {
        if (!Initialize() || !game.Launch(*factory))
            return false;

        RecordingListener& page = game.AddListener();
        const ViewOptions options = SmallView(&ViewOptions::IsTransparent);
        game.context->CreateView(&options, L"a path that needs memory", &page, L"a script that needs memory");
        game.Sync();
        View& view = *page.view;

        const auto echo = [](ArgumentsBinder& call) {
            Point point;
            Transfer(call.GetArgument(0), &point, Direction::Read);
            Transfer(call.BeginResult(), &point, Direction::Write);
            call.EndResult();
        };
        if (!view.RegisterCallHandler("a function with a long name", new Handler(echo)) ||
            !view.RegisterEventHandler("an event with a long name", new Handler))
        {
            return false;
        }
        const Wire::Value point = Wire::Object({"__Type", "Point", "x", 1, "y", 2});
        game.Deliver(34, {1u, Wire::Packed({"a function with a long name", 3u, Wire::Array({point})})});
        EXPECT_EQ(game.host.Take().back(), Message(36, {1u, "_Result", 3.0, point}, 2));

        game.Deliver(43, {1u, L"vexo://file", UniqueName(), RequestRecord({"Range", "bytes=0-"})});
        game.Deliver(45, {2u, L"vexo://file", 4u, game.host.Share("data")});
        game.Deliver(59, {1u, L"a download with a long name", L"", 4u, L""});
        game.Deliver(81, {1u, 1u, 0, L"a dialog with a long title", L"", Wire::Array({L"a"})});
        game.Deliver(28, {1u, 1u, 0u, 0u, 1u, 1u, game.host.Share("menu")});
        view.CreateImageData("an image with a long name", 1, 1, "data", false);

        view.Resize(8, 8);
        game.Show(page, 0x12345678);
        EXPECT_EQ(page.frame.back(), 0x12345678u);
        return true;
    }

    ScratchFolder scratch;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(, NoMemory, testing::Bool(),
                         [](const auto& info) { return info.param ? "ForGood" : "Once"; });

TEST_P(NoMemory, AtAnyPointOfALifeEndsInAFailureAndACleanShutdown)
{
    // The short run refuses every allocation once, but only every fifth for good.
    const size_t step = GetParam() && !IsLongRun() ? 5 : 1;
    size_t lives = 0, raised = 0, failed = 0;
    for (size_t n = 1 + GetSeed() % step; !HasFailure(); n += step, ++lives)
    {
        SCOPED_TRACE("refusing allocation " + std::to_string(n));
        WriteWholeFile("file", "content");
        const size_t refusals = allocator.GetStatistics().refusals;
        allocator.Refuse(n, GetParam() ? SIZE_MAX / 2 : 1);

        Session game;
        bool succeeded = false;
        try
        {
            succeeded = Live(game);
            failed += !succeeded;
        }
        catch (const std::bad_alloc&)
        {
            ++raised;
        }
        game.Stop();
        Uninitialize();
        EXPECT_EQ(allocator.GetStatistics().liveBlocks, 0u);
        EXPECT_THAT(game.listeners, Each(testing::Property(&RecordingListener::IsReleased, true)));

        const Lines problems = log.TakeProblems();
        if (allocator.GetStatistics().refusals == refusals)
        {
            EXPECT_TRUE(succeeded && problems.empty());
            break;
        }
    }
    EXPECT_GT(std::min(raised, failed), 0u);
    std::printf("%zu lives: %zu raised std::bad_alloc, %zu met a failed result, the others carried on\n",
                lives, raised, failed);
}
