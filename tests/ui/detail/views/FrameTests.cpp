#include "support/GameTest.h"
#include "support/Script.h"

#include <deque>
#include <map>
#include <numeric>
#include <random>
#include <thread>

using namespace Testing;
using enum ViewStatus;

namespace
{

using Drawing = GameTest;

struct Resize : GameTest
{
    /// The sizes in the resize messages so far.
    std::vector<int> TakeWidths()
    {
        std::vector<int> widths;
        for (const Message& message : host.Take())
        {
            Wire::Reader in = message.Read();
            EXPECT_EQ(std::tuple(message.id, message.count, in.UInt()), std::tuple(8, 4u, 1u));
            widths.push_back(in.Int());
        }
        return widths;
    }
};

/// Views under ids that the host chose, whose frame signals the test holds and sets itself, and a reckoning
/// of what one zero-timeout wait per view, in the table's order, would take of them.
struct OwnSignals : GameTest
{
    struct Event
    {
        std::string name = UniqueName();
        StandIn::Handle handle;
        bool isManual = false;
        bool isSet = false; ///< As reckoned.
    };

    struct Page
    {
        uint32_t id = 0;
        RecordingListener* listener = nullptr;
        std::array<size_t, 2> signals{}; ///< Into `events`: two buffers, or two views, may share one.
        std::array<Event, 2> locks;
        bool isOnDemand = false;
        bool isDrawing = false;
        std::array<bool, 2> isGivenBack{}; ///< As reckoned.

        // What its OnDraw() does, beside recording.
        std::vector<size_t> sets;
        bool drawsViews = false;
    };

    void SetUp() override
    {
        GameTest::SetUp();
        host.Ignore(30);
    }

    size_t AddEvent(bool isManual = false)
    {
        Event& event = events.emplace_back();
        event.handle.reset(CreateEventA(nullptr, isManual, FALSE, event.name.c_str()));
        event.isManual = isManual;
        return events.size() - 1;
    }

    void Adopt(uint32_t id, std::array<size_t, 2> signals, const ViewOptions& options = SmallView())
    {
        Page& page = pages[id];
        page.id = id;
        page.listener = &AddListener();
        page.signals = signals;
        page.isOnDemand = options.IsOnDemand;
        for (Event& lock : page.locks)
            lock.handle.reset(CreateEventA(nullptr, FALSE, FALSE, lock.name.c_str()));
        context->CreateView(&options, L"start", page.listener);
        Deliver(15, {id, ++m_creations, events[signals[0]].name, events[signals[1]].name, page.locks[0].name,
                     page.locks[1].name});
        ASSERT_THAT(page.listener->Take(), Contains("OnViewCreated(" + std::to_string(id) + ")"));
        page.listener->on["OnDraw"] = [this, &page] {
            drawn.push_back(std::to_string(page.id) + page.listener->Take().back());
            for (const size_t event : page.sets)
                SetEvent(events[event].handle.get());
            if (page.drawsViews)
                context->DrawViews();
        };
    }

    void Set(size_t event)
    {
        SetEvent(events[event].handle.get());
        events[event].isSet = true;
    }

    /// What the views would get from waits of their own, each at its turn.
    void Reckon(Lines& frames)
    {
        for (auto& [id, page] : pages)
        {
            if (page.isOnDemand || page.isDrawing)
                continue;
            for (uint32_t buffer = 0; buffer < 2; ++buffer)
            {
                Event& signal = events[page.signals[buffer]];
                if (!signal.isSet)
                    continue;
                signal.isSet = signal.isManual;
                frames.push_back(std::to_string(id) + "OnDraw(" + std::to_string(buffer + 1) + ", 4, 3)");
                page.isDrawing = true;
                for (const size_t event : page.sets)
                    events[event].isSet = true;
                if (page.drawsViews)
                    Reckon(frames);
                page.isDrawing = false;
                page.isGivenBack[buffer] = true;
                break;
            }
        }
    }

    /// Draws, and compares the frames and what every event is left at with the reckoning. Leaves them clear.
    void DrawAndCompare(const std::string& what)
    {
        Lines expected;
        Reckon(expected);
        context->DrawViews();
        EXPECT_EQ(std::exchange(drawn, {}), expected) << what;
        const auto isSet = [](const Event& event) {
            const bool isSet = WaitForSingleObject(event.handle.get(), 0) == WAIT_OBJECT_0;
            ResetEvent(event.handle.get());
            return isSet;
        };
        for (Event& event : events)
            EXPECT_EQ(isSet(event), std::exchange(event.isSet, false)) << what << ": " << event.name;
        for (auto& [id, page] : pages)
        {
            for (uint32_t buffer = 0; buffer < 2; ++buffer)
            {
                EXPECT_EQ(isSet(page.locks[buffer]), std::exchange(page.isGivenBack[buffer], false))
                    << what << ": view " << id << " buffer " << buffer;
            }
            page.sets.clear();
            page.drawsViews = false;
        }
    }

    /// As many views as one wait can poll, at two signals each.
    static constexpr uint32_t ViewsPerPoll = MAXIMUM_WAIT_OBJECTS / 2;

    std::deque<Event> events;
    std::map<uint32_t, Page> pages;
    Lines drawn;

private:
    int32_t m_creations = 0;
};
} // namespace

TEST_F(Drawing, EachCallHandsOverOneFrameAndGivesItsBufferBack)
{
    RecordingListener& page = Open();
    const size_t allocations = allocator.GetStatistics().requests;
    context->DrawViews();
    EXPECT_THAT(page.Take(), IsEmpty());

    for (const uint32_t color : {0x11223344u, 0x55667788u})
    {
        host.Paint(1, {0, 0, 4, 3}, color);
        ASSERT_TRUE(host.Present(1));
    }
    EXPECT_FALSE(host.Present(1));

    page.on["OnDraw"] = [&] { EXPECT_FALSE(host.Present(1)) << "the buffer went back too early"; };
    context->DrawViews();
    EXPECT_EQ(page.frame, Pixels(12, 0x11223344));
    page.on.clear();
    context->DrawViews();
    EXPECT_EQ(page.frame, Pixels(12, 0x55667788));
    Show(page);
    EXPECT_THAT(page.Take(), ElementsAre("OnDraw(1, 4, 3)", "OnDraw(2, 4, 3)", "OnDraw(1, 4, 3)"));
    EXPECT_EQ(allocator.GetStatistics().requests, allocations);
}

TEST_F(Drawing, AGameThatRaisesStillGivesTheBufferBack)
{
    RecordingListener& page = Open(SmallView(&ViewOptions::ForceSoftwareRendering));
    page.on["OnDraw"] = [] { throw std::bad_alloc(); };
    EXPECT_THROW(Show(page), std::bad_alloc);
    EXPECT_TRUE(host.Present(1));
}

// The views' signals are polled many at a time, and still each view gets one frame a call, its lower buffer's
// first, in the order of the table. More views lie between two frames than one poll can hold.
TEST_F(Drawing, ManyViewsEachGetTheirNextFrameInTheOrderOfTheTable)
{
    enum Frames
    {
        None,
        First,
        Second,
        Both
    };
    const auto framesOf = [](uint32_t id) { return id >= 10 && id <= 50 ? None : Frames(id % 4); };
    constexpr uint32_t OnDemand = 40, Views = 80;
    std::vector<std::pair<RecordingListener*, Frames>> pages;
    Lines drawn;
    for (uint32_t id = 1; id <= Views; ++id)
    {
        // Software-rendered views draw into one buffer.
        const bool isSoftware = id % 7 == 0;
        const ViewOptions options = id == OnDemand ? SmallView(&ViewOptions::IsOnDemand)
                                    : isSoftware   ? SmallView(&ViewOptions::ForceSoftwareRendering)
                                                   : SmallView();
        RecordingListener& page = Open(options);
        page.on["OnDraw"] = [&drawn, &page, id] { drawn.push_back(std::to_string(id) + page.Take().back()); };
        const Frames frames = framesOf(id);
        pages.emplace_back(&page, isSoftware && frames != None ? First : frames);
    }
    const auto draw = [&] {
        context->DrawViews();
        return std::exchange(drawn, {});
    };
    const auto present = [&](uint32_t id, int times) {
        for (int i = 0; i < times; ++i)
            EXPECT_TRUE(host.Present(id)) << id;
    };

    // The host has drawn into both buffers of these, and the library has taken the first.
    Lines expected;
    for (uint32_t id = 1; id <= Views; ++id)
    {
        if (pages[id - 1].second == Second)
            present(id, 2), expected.push_back(std::to_string(id) + "OnDraw(1, 4, 3)");
    }
    EXPECT_EQ(draw(), expected);

    expected.clear();
    Lines next;
    for (uint32_t id = 1; id <= Views; ++id)
    {
        const Frames frames = pages[id - 1].second;
        present(id, frames == First || id == OnDemand ? 1 : frames == Both ? 2 : 0);
        if (frames != None && id != OnDemand)
            expected.push_back(std::to_string(id) +
                               (frames == Second ? "OnDraw(2, 4, 3)" : "OnDraw(1, 4, 3)"));
        if (frames == Both)
            next.push_back(std::to_string(id) + "OnDraw(2, 4, 3)");
    }
    EXPECT_EQ(draw(), expected);
    EXPECT_EQ(draw(), next);
    EXPECT_THAT(draw(), IsEmpty());

    // The on-demand view was left alone, and its frame with it.
    View& onDemand = *pages[OnDemand - 1].first->view;
    host.Ignore(13);
    EXPECT_EQ(onDemand.RequestFrame(), Done);
    EXPECT_EQ(onDemand.IsRequestedFrameReady(), Done);
    EXPECT_EQ(onDemand.DrawRequestedFrame(), Done);
    EXPECT_THAT(drawn, ElementsAre("40OnDraw(1, 4, 3)"));
}

// Handles that the polled views held may be closed there, and name other objects after that.
TEST_F(Drawing, AViewDestroyedOrResizedInsideOnDrawGetsNoFrameFromWhatWasPolledBefore)
{
    std::vector<RecordingListener*> pages;
    std::vector<uint32_t> drawn;
    for (uint32_t id = 1; id <= 8; ++id)
    {
        pages.push_back(&Open());
        pages.back()->on["OnDraw"] = [&drawn, id] { drawn.push_back(id); };
    }
    std::vector<StandIn::Handle> squatters;
    pages[1]->on["OnDraw"] = [&] {
        drawn.push_back(2);
        pages[2]->view->Destroy();
        pages[4]->view->Destroy();
        for (int i = 0; i < 4; ++i)
            squatters.emplace_back(CreateEventA(nullptr, TRUE, TRUE, nullptr));
        pages[5]->view->Resize(5, 5);
    };
    for (const uint32_t id : {2, 3, 5, 6, 8})
        EXPECT_TRUE(host.Present(id));
    context->DrawViews();
    EXPECT_THAT(drawn, ElementsAre(2, 6, 8));
    EXPECT_THAT(pages[5]->Take(),
                ElementsAre("CreateSurface(5, 5)", "CreateSurface(5, 5)", "OnDraw(1, 4, 3)"));

    drawn.clear();
    context->DrawViews();
    EXPECT_THAT(drawn, IsEmpty());
}

// A poll takes the signal of one frame only, so the frames of the views after the one whose OnDraw() raised
// wait for the next call.
TEST_F(Drawing, AGameThatRaisesLosesNoFrameOfTheViewsAfter)
{
    RecordingListener &first = Open(), &second = Open(), &third = Open();
    for (const uint32_t id : {1, 2, 3})
        EXPECT_TRUE(host.Present(id));
    first.on["OnDraw"] = [] { throw std::bad_alloc(); };
    EXPECT_THROW(context->DrawViews(), std::bad_alloc);
    EXPECT_THAT(first.Take(), ElementsAre("OnDraw(1, 4, 3)"));
    EXPECT_THAT(second.Take(), IsEmpty());

    first.on.clear();
    context->DrawViews();
    EXPECT_THAT(first.Take(), IsEmpty());
    EXPECT_THAT(second.Take(), ElementsAre("OnDraw(1, 4, 3)"));
    EXPECT_THAT(third.Take(), ElementsAre("OnDraw(1, 4, 3)"));
}

// Of the views' signals, DrawViews() takes just what a wait of each view's own at its turn would, whatever
// the views' ids, however many views a poll can hold, and whatever the game does inside OnDraw().
TEST_F(OwnSignals, TakeWhatOneWaitPerViewWouldTake)
{
    // As many views as one poll holds, and one more, and the same for two polls, with on-demand views beside.
    for (const uint32_t views : {32u, 33u, 64u, 65u})
    {
        events.clear();
        pages.clear();
        std::vector<size_t> settable; // Each software-rendered view's second buffer is left alone.
        const auto isOnDemand = [](uint32_t i) { return i % 11 == 5; };
        uint32_t count = 0;
        for (uint32_t due = 0; due < views; ++count)
            due += !isOnDemand(count);
        const uint32_t stride = std::gcd(count, 7u) == 1 ? 7 : 11;
        for (uint32_t i = 0; i < count; ++i)
        {
            // The ids of the views before these again, out of the order of creation; and a few views whose
            // buffers, or two views, share an event.
            const uint32_t id = i * stride % count + 1;
            const bool isSoftware = i % 7 == 3;
            const size_t lower = i % 10 == 9 ? pages.rbegin()->second.signals[0] : AddEvent(i % 13 == 6);
            const size_t upper = i % 10 == 4 ? lower : AddEvent(i % 17 == 8);
            for (const size_t event : {lower, upper})
            {
                if (!std::ranges::count(settable, event) && (event == lower || !isSoftware))
                    settable.push_back(event);
            }
            Adopt(id, {lower, upper},
                  isOnDemand(i) ? SmallView(&ViewOptions::IsOnDemand)
                  : isSoftware  ? SmallView(&ViewOptions::ForceSoftwareRendering)
                                : SmallView());
        }
        ASSERT_FALSE(HasFatalFailure());

        // One frame at a time, in the views where a poll begins or ends.
        uint32_t position = 0;
        for (auto& [id, page] : pages)
        {
            if (page.isOnDemand)
                continue;
            if (position % ViewsPerPoll < 2 || (position + 1) % ViewsPerPoll == 0 || position + 1 == views)
            {
                for (const size_t event : page.signals)
                {
                    if (!std::ranges::count(settable, event))
                        continue;
                    Set(event);
                    DrawAndCompare(std::to_string(views) + " views, view " + std::to_string(id) + ", event " +
                                   std::to_string(event));
                }
            }
            ++position;
        }

        std::mt19937 random(views);
        for (const double share : {0.02, 0.1, 0.5, 1.0})
        {
            for (int round = 0; round < 6; ++round)
            {
                for (const size_t event : settable)
                {
                    if (std::bernoulli_distribution(share)(random))
                        Set(event);
                }
                // Some views have the host signal more frames while the game draws them, and some draw
                // views again from there.
                for (auto& [id, page] : pages)
                {
                    if (std::bernoulli_distribution(0.1)(random))
                        page.sets = {settable[random() % settable.size()],
                                     settable[random() % settable.size()]};
                    page.drawsViews = round % 2 == 1 && std::bernoulli_distribution(0.05)(random);
                }
                DrawAndCompare(std::to_string(views) + " views, share " + std::to_string(share) + ", round " +
                               std::to_string(round));
            }
        }
        for (auto& [id, page] : pages)
            page.listener->view->Destroy();
    }
}

// At shutdown a view whose listener is gone is still in the table, but its frame is neither taken nor drawn;
// the views after it still get theirs.
TEST_F(OwnSignals, ADrawFromAReleaseAtShutdownPassesOverTheReleasedView)
{
    for (const uint32_t id : {3u, 1u, 2u})
        Adopt(id, {AddEvent(), AddEvent()});
    ASSERT_FALSE(HasFatalFailure());
    pages[1].listener->on["Release"] = [&] {
        for (size_t event = 0; event < events.size(); ++event)
            Set(event);
        context->DrawViews();
    };
    Stop();
    EXPECT_THAT(drawn, ElementsAre("2OnDraw(1, 4, 3)", "3OnDraw(1, 4, 3)"));
    for (const auto& [id, page] : pages)
    {
        for (const size_t event : page.signals)
        {
            const bool isLeft = WaitForSingleObject(events[event].handle.get(), 0) == WAIT_OBJECT_0;
            EXPECT_EQ(isLeft, id == 1 || event == page.signals[1]) << id;
        }
    }
}

TEST_F(Drawing, AnOnDemandViewIsRequestedPolledAndDrawn)
{
    RecordingListener& page = Open(SmallView(&ViewOptions::IsOnDemand));
    View& view = *page.view;
    host.Ignore(13);
    EXPECT_EQ(view.IsRequestedFrameReady(), NothingRequested);
    EXPECT_EQ(view.DrawRequestedFrame(), NotPossible);
    EXPECT_EQ(view.RenderRequestedFrame(), NotPossible);

    EXPECT_EQ(view.RequestFrameAt(0.0), Done);
    EXPECT_EQ(view.RequestFrame(), AlreadyRequested);
    EXPECT_EQ(view.RenderRequestedFrame(), Done);
    EXPECT_EQ(view.IsRequestedFrameReady(), NotReady);
    EXPECT_THAT(host.Take(), ElementsAre(Message(13, {1u, 0.0}), Message(14, {1u})));

    Show(page, 0xAABBCCDD);
    EXPECT_THAT(page.Take(), IsEmpty());
    EXPECT_EQ(view.IsRequestedFrameReady(), Done);
    EXPECT_EQ(view.IsRequestedFrameReady(), Done);
    page.on["OnDraw"] = [&] { EXPECT_EQ(view.DrawRequestedFrame(), NotPossible); };
    EXPECT_EQ(view.DrawRequestedFrame(), Done);
    EXPECT_EQ(page.frame, Pixels(12, 0xAABBCCDD));
    EXPECT_EQ(view.IsRequestedFrameReady(), NothingRequested);
}

TEST_F(Drawing, ARequestWithoutATimeTakesTheContextsClockAndTheDrawWaits)
{
    RecordingListener& page = Open(SmallView(&ViewOptions::IsOnDemand));
    double previous = 0;
    for (int frame = 0; frame < 2; ++frame)
    {
        EXPECT_EQ(page.view->RequestFrame(), Done);
        EXPECT_EQ(page.view->DrawRequestedFrame(), Done);
        Wire::Reader request = host.Take().at(0).Read();
        request.UInt();
        const double time = request.Number();
        EXPECT_TRUE(time > std::exchange(previous, time) && time < 120) << time;
    }
    EXPECT_THAT(page.Take(), SizeIs(2));

    View& timed = *Open({.Width = 1,
                         .Height = 1,
                         .UsesSharedMemory = true,
                         .IsOnDemand = true,
                         .RequiresFrameTime = true})
                       .view;
    View& continuous = *Open().view;
    EXPECT_THAT(
        (std::array{timed.RequestFrame(), continuous.RequestFrameAt(1), continuous.IsRequestedFrameReady()}),
        Each(NotPossible));
    EXPECT_THAT(host.Take(), IsEmpty());
}

TEST_F(Resize, KeepsTheOldSurfacesUntilTheFirstNewFrameAndThenTheirMemoryIsGone)
{
    RecordingListener& page = Open();
    page.answersAtOnce = false;
    page.view->Resize(5, 2);
    page.Answer();
    Show(page);
    EXPECT_EQ(page.view->GetWidth(), 4u);
    EXPECT_THAT(TakeWidths(), IsEmpty());

    page.Answer();
    EXPECT_EQ(std::pair(page.view->GetWidth(), page.view->GetHeight()), std::pair(5u, 2u));
    EXPECT_THAT(page.Take(), ElementsAre("CreateSurface(5, 2)", "CreateSurface(5, 2)", "OnDraw(1, 4, 3)"));
    EXPECT_THAT(TakeWidths(), ElementsAre(5));

    Show(page, 0x01020304);
    EXPECT_EQ(page.frame, Pixels(10, 0x01020304));
    EXPECT_THAT(page.Take(), ElementsAre("OnDraw(4, 5, 2)", "DestroySurface(1)", "DestroySurface(2)"));
    EXPECT_FALSE(MemoryExists(page.surfaces[0].memoryName) || MemoryExists(page.surfaces[1].memoryName));
}

TEST_F(Resize, FromInsideOnDrawNeverTakesTheSurfaceBeingDrawn)
{
    RecordingListener& page = Open(SmallView(&ViewOptions::ForceSoftwareRendering));
    page.view->Resize(5, 5);
    page.on["OnDraw"] = [&] { page.view->Resize(6, 6), page.view->Resize(7, 7); };
    Show(page);
    EXPECT_THAT(page.Take(), ElementsAre(_, "OnDraw(2, 5, 5)", _, _, "DestroySurface(1)"));

    page.on.clear();
    Show(page);
    EXPECT_THAT(page.Take(), ElementsAre("OnDraw(4, 7, 7)", "DestroySurface(2)", "DestroySurface(3)"));
}

TEST_F(Resize, WithoutUsableSurfacesChangesNothing)
{
    RecordingListener& page = Open();
    page.answersAtOnce = false;
    page.view->Resize(8, 8);
    page.Answer();
    page.Answer(0);
    EXPECT_THAT(page.Take(), ElementsAre(_, _, "DestroySurface(3)"));

    page.view->Resize(9, 9);
    page.surfaces[5].handle = 0x7FFFF0;
    page.Answer();
    page.Answer(0x7FFFF0);
    EXPECT_THAT(page.Take(), ElementsAre(_, _, "DestroySurface(5)", "DestroySurface(6)"));
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre("W Unable to duplicate shared memory handles for the host process; error: 6"));
    EXPECT_FALSE(MemoryExists(page.surfaces[4].memoryName));

    Show(page);
    EXPECT_THAT(page.Take(), ElementsAre("OnDraw(1, 4, 3)"));
    EXPECT_THAT(TakeWidths(), IsEmpty());
}

// As for a creation, the surface that arrived is back before the failure is logged, whichever thread answers.
TEST_F(Resize, ThatFailsHandsBackWhatArrivedAndThenSaysSo)
{
    const char* const failure = "I View resize failed because no valid surface was provided by the client";
    for (const bool elsewhere : {false, true})
    {
        SCOPED_TRACE(elsewhere);
        RecordingListener& page = Open();
        page.answersAtOnce = false;
        page.view->Resize(8, 8);
        log.Take();
        Lines loggedBefore;
        page.on["DestroySurface"] = [&] { loggedBefore = log.Take("IWAE"); };
        if (elsewhere)
        {
            std::thread([&] { page.Answer(), page.Answer(0); }).join();
            context->ProcessMessages();
        }
        else
            page.Answer(), page.Answer(0);
        EXPECT_THAT(page.Take(), ElementsAre(_, _, "DestroySurface(3)"));
        EXPECT_THAT(loggedBefore, IsEmpty());
        EXPECT_THAT(log.Take("IWAE"), ElementsAre(failure));
        page.on.clear();
        page.view->Destroy();
        host.Take();
        log.Take();
    }
}

// The second surface is not asked for, and the one delivered comes back as for a refused resize.
TEST_F(Resize, ThatRaisesAtItsFirstSurfaceFailsAsARefusalOnceThatIsAnswered)
{
    for (const bool answersFirst : {false, true})
    {
        SCOPED_TRACE(answersFirst);
        RecordingListener& page = Open();
        log.Take();
        page.answersAtOnce = false;
        page.on["CreateSurface"] = [&, raises = true]() mutable {
            if (answersFirst)
                page.Answer();
            if (std::exchange(raises, false))
                throw std::runtime_error("no surface");
        };
        EXPECT_THROW(page.view->Resize(5, 5), std::runtime_error);
        if (!answersFirst)
            page.Answer();
        EXPECT_THAT(page.Take(), ElementsAre("CreateSurface(5, 5)", "DestroySurface(3)"));
        EXPECT_THAT(log.Take("IWAE"),
                    ElementsAre("I View resize failed because no valid surface was provided by the client"));

        Show(page);
        EXPECT_THAT(TakeWidths(), IsEmpty());
        page.view->Destroy();
        host.Take();
        EXPECT_THAT(page.Take(),
                    ElementsAre("OnDraw(1, 4, 3)", "DestroySurface(1)", "DestroySurface(2)", "Release"));
        EXPECT_THAT(page.surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));
    }
}

// The game may destroy the view while it hears of the first surface; the second must still come back to it.
TEST_F(Resize, RefusedWhileTheGameDestroysTheViewHandsEverySurfaceBackBeforeTheRelease)
{
    RecordingListener& page = Open();
    page.answersAtOnce = false;
    page.view->Resize(9, 9);
    page.surfaces[3].handle = 0x7FFFF0;
    page.Answer();
    page.on["DestroySurface"] = [&] {
        if (View* view = std::exchange(page.view, nullptr))
            view->Destroy();
    };
    page.Answer(0x7FFFF0);
    EXPECT_THAT(page.Take(), ElementsAre(_, _, "DestroySurface(3)", "DestroySurface(1)", "DestroySurface(2)",
                                         "DestroySurface(4)", "Release"));
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre("W Unable to duplicate shared memory handles for the host process; error: 6"));
    EXPECT_FALSE(MemoryExists(page.surfaces[2].memoryName));
    EXPECT_THAT(host.Take(), ElementsAre(Message(1, {1u})));
}

TEST_F(Resize, ReachesTheHostInTheOrderOfCompletionWhicheverThreadAnswers)
{
    RecordingListener& page = Open(SmallView(&ViewOptions::IsOnDemand));
    page.answersAtOnce = false;
    for (const uint32_t width : {5, 6, 7})
        page.view->Resize(width, 1);

    std::thread([&] { page.Answer(); }).join();
    EXPECT_THAT(TakeWidths(), IsEmpty());
    page.Answer();
    std::thread([&] { page.Answer(); }).join();
    EXPECT_THAT(TakeWidths(), ElementsAre(5, 6));

    page.view->RequestFrame();
    page.view->DrawRequestedFrame();
    EXPECT_THAT(host.Take(), ElementsAre(Field(&Message::id, 8), Field(&Message::id, 13)));
    EXPECT_THAT(page.Take(), Contains("OnDraw(4, 7, 1)"));
}

// The host draws into the new surfaces only once it has read the resize. A frame that it drew before is shown
// from the surface that holds it, and that surface goes back only after a frame of the new ones.
TEST_F(Resize, AnsweredElsewhereShowsTheFramesOfTheOldSurfaceUntilTheHostHasHeard)
{
    RecordingListener& page = Open(SmallView(&ViewOptions::ForceSoftwareRendering));
    page.answersAtOnce = false;
    page.view->Resize(5, 5);
    std::thread([&] { page.Answer(); }).join();
    Show(page, 0x01020304);
    EXPECT_EQ(page.frame, Pixels(12, 0x01020304));
    EXPECT_THAT(page.Take(), ElementsAre("CreateSurface(5, 5)", "OnDraw(1, 4, 3)"));

    context->ProcessMessages();
    page.on["DestroySurface"] = [&] { EXPECT_THAT(TakeWidths(), ElementsAre(5)); };
    Show(page, 0x05060708);
    EXPECT_EQ(page.frame, Pixels(25, 0x05060708));
    EXPECT_THAT(page.Take(), ElementsAre("OnDraw(2, 5, 5)", "DestroySurface(1)"));
}

TEST_F(Resize, AfterAPollShowsThePolledFrameFromTheSurfaceItWasDrawnInto)
{
    RecordingListener& page = Open(SmallView(&ViewOptions::IsOnDemand));
    View& view = *page.view;
    host.Ignore(13);
    view.RequestFrame();
    Show(page, 0x11111111);
    EXPECT_EQ(view.IsRequestedFrameReady(), Done);
    view.Resize(5, 5);
    EXPECT_EQ(view.DrawRequestedFrame(), Done);
    EXPECT_EQ(page.frame, Pixels(12, 0x11111111));
    EXPECT_THAT(page.Take(), ElementsAre("CreateSurface(5, 5)", "OnDraw(1, 4, 3)"));

    view.RequestFrame();
    Show(page, 0x22222222);
    EXPECT_EQ(view.DrawRequestedFrame(), Done);
    EXPECT_EQ(page.frame, Pixels(25, 0x22222222));
    EXPECT_THAT(page.Take(), ElementsAre("OnDraw(2, 5, 5)", "DestroySurface(1)"));
}

// A frame that the host had signalled before the resize left was drawn into the old surface, whichever call
// takes the resize out before the frame is drawn.
TEST_F(Resize, ThatLeavesAfterTheHostSignalledAFrameShowsItFromTheOldSurface)
{
    const std::pair<bool ViewOptions::*, std::function<void(View&)>> views[] = {
        {&ViewOptions::ForceSoftwareRendering, [&](View&) { context->DrawViews(); }},
        {&ViewOptions::IsOnDemand, [](View& view) { EXPECT_EQ(view.DrawRequestedFrame(), Done); }},
    };
    host.Ignore(13);
    for (const auto& [kind, draw] : views)
    {
        RecordingListener& page = Open(SmallView(kind));
        View& view = *page.view;
        page.answersAtOnce = false;
        view.RequestFrame();
        view.Resize(5, 5);
        host.Paint(view.GetId(), {0, 0, 10'000, 10'000}, 0x01020304);
        EXPECT_TRUE(host.Present(view.GetId()));
        std::thread([&] { page.Answer(); }).join();
        view.SetTargetFrameRate(30);
        draw(view);
        EXPECT_EQ(page.frame, Pixels(12, 0x01020304));
        EXPECT_THAT(page.Take(), ElementsAre("CreateSurface(5, 5)", "OnDraw(1, 4, 3)"));

        view.RequestFrame();
        host.Paint(view.GetId(), {0, 0, 10'000, 10'000}, 0x05060708);
        EXPECT_TRUE(host.Present(view.GetId()));
        draw(view);
        EXPECT_EQ(page.frame, Pixels(25, 0x05060708));
        EXPECT_THAT(page.Take(), ElementsAre("OnDraw(2, 5, 5)", "DestroySurface(1)"));
        view.Destroy();
    }
}

// The host drew a frame into each of the first two sets before the game drew again: both are shown, in the
// order drawn and each from its own set, and each set goes back once a newer frame has been shown.
TEST_F(Resize, TwiceOrMoreBetweenDrawsShowsEachFrameFromItsOwnSetInTheOrderDrawn)
{
    const std::tuple<bool, std::vector<uint32_t>, bool> cases[] = {
        {true, {5, 6}, true},     {false, {5, 6}, true}, {true, {5, 6, 7}, true},
        {false, {5, 6, 7}, true}, {true, {5, 6}, false}, {false, {5, 6, 7}, false}};
    for (const auto& testCase : cases)
    {
        // Named, not bound, so that the lambdas below may capture them with every compiler that checks this.
        const bool answersAtOnce = std::get<0>(testCase);
        const std::vector<uint32_t>& sizes = std::get<1>(testCase);
        const bool usesSharedMemory = std::get<2>(testCase);
        SCOPED_TRACE(testing::Message() << "at once " << answersAtOnce << ", resizes " << sizes.size()
                                        << ", shared memory " << usesSharedMemory);
        ViewOptions options = SmallView();
        options.UsesSharedMemory = usesSharedMemory;
        RecordingListener& page = Open(options);
        const uint32_t id = page.view->GetId();
        Show(page); // The host draws its next frame into its second buffer.
        page.answersAtOnce = answersAtOnce;
        const auto resize = [&](uint32_t size) {
            page.view->Resize(size, size);
            if (!answersAtOnce)
            {
                // Each resize leaves with a message of its own.
                std::thread([&] { page.Answer(), page.Answer(); }).join();
                page.view->SetTargetFrameRate(30);
            }
        };
        const auto present = [&](StandIn::Color color) {
            host.Paint(id, {0, 0, 10'000, 10'000}, color);
            EXPECT_TRUE(host.Present(id));
        };
        present(0x01010101);
        resize(sizes[0]);
        present(0x02020202);
        for (size_t i = 1; i < sizes.size(); ++i)
            resize(sizes[i]);

        std::vector<Pixels> frames;
        page.on["OnDraw"] = [&] { frames.push_back(page.frame); };
        context->DrawViews();
        context->DrawViews();
        Show(page, 0x03030303);

        Lines expected{"OnDraw(1, 4, 3)"};
        for (const uint32_t size : sizes)
            expected.insert(expected.end(), 2,
                            "CreateSurface(" + std::to_string(size) + ", " + std::to_string(size) + ")");
        const std::string last = std::to_string(sizes.back());
        expected.insert(expected.end(),
                        {"OnDraw(2, 4, 3)", "OnDraw(3, 5, 5)", "DestroySurface(1)", "DestroySurface(2)",
                         "OnDraw(" + std::to_string(2 * sizes.size() + 2) + ", " + last + ", " + last + ")"});
        for (size_t surface = 3; surface <= 2 * sizes.size(); ++surface)
            expected.push_back("DestroySurface(" + std::to_string(surface) + ")");
        EXPECT_EQ(page.Take(), expected);
        EXPECT_EQ(frames, (std::vector{Pixels(12, 0x01010101), Pixels(25, 0x02020202),
                                       Pixels(size_t{sizes.back()} * sizes.back(), 0x03030303)}));
        page.view->Destroy();
    }
}

TEST_F(Resize, AnsweredElsewhereLeavesBeforeEveryLaterMessageAboutTheView)
{
    const std::pair<int32_t, std::function<void(View&)>> calls[] = {
        {14, [](View& view) { view.RenderRequestedFrame(); }},
        {4, [](View& view) { view.MouseEvent({}); }},
        {11, [](View& view) { view.Load(L"next"); }},
        {9, [](View& view) { view.SetTargetFrameRate(30); }},
        {36, [](View& view) { view.RegisterEventHandler("e", new Handler); }},
    };
    for (const auto& [id, call] : calls)
    {
        SCOPED_TRACE(id);
        RecordingListener& page = Open(SmallView(&ViewOptions::IsOnDemand));
        page.answersAtOnce = false;
        host.Ignore(13);
        page.view->RequestFrame();
        page.view->Resize(5, 1);
        std::thread([&] { page.Answer(); }).join();
        call(*page.view);
        Sync();

        std::vector<int32_t> ids;
        for (const Message& message : host.Take())
            ids.push_back(message.id);
        EXPECT_THAT(ids, ElementsAre(13, 8, id));
    }
}

// Its handles would be closed by then, and the host might map whatever comes to hold the same values.
TEST_F(Resize, AnsweredElsewhereIsNeverSentForAViewDestroyedBeforeThePump)
{
    RecordingListener& page = Open();
    page.answersAtOnce = false;
    page.view->Resize(8, 8);
    std::thread([&] { page.Answer(), page.Answer(); }).join();
    page.view->Destroy();
    Sync();
    EXPECT_THAT(host.Take(), ElementsAre(Message(1, {1u})));
    EXPECT_THAT(page.Take(), ElementsAre(_, _, "DestroySurface(3)", "DestroySurface(4)", "DestroySurface(1)",
                                         "DestroySurface(2)", "Release"));
}

// Memory can run out only before the game is asked. After that, a resize that cannot be handed over at once
// for want of memory is taken by the next pump.
TEST_F(Resize, NeedsNoMemoryOnceItHasAskedForItsSurfaces)
{
    RecordingListener& page = Open(SmallView(&ViewOptions::IsOnDemand));
    allocator.Refuse(1);
    EXPECT_THROW(page.view->Resize(5, 5), std::bad_alloc);
    EXPECT_THAT(page.Take(), IsEmpty());

    page.on["CreateSurface"] = [&] { allocator.RefuseAll(); };
    page.view->Resize(5, 5);
    allocator.RefuseNone();
    EXPECT_EQ(page.view->GetWidth(), 5u);

    page.answersAtOnce = false;
    page.view->Resize(6, 6);
    std::thread([&] { page.Answer(); }).join();
    allocator.RefuseNone();
    EXPECT_EQ(page.view->GetWidth(), 5u);
    context->ProcessMessages();
    EXPECT_EQ(page.view->GetWidth(), 6u);
    EXPECT_THAT(TakeWidths(), ElementsAre(5, 6));
    EXPECT_THAT(page.Take(), ElementsAre("CreateSurface(5, 5)", "CreateSurface(6, 6)"));
}

TEST_F(Resize, OfAViewThatIsGoneIsDropped)
{
    RecordingListener& page = Open();
    page.answersAtOnce = false;
    page.view->Resize(8, 8);
    page.view->Destroy();
    page.Answer();
    page.Answer();
    EXPECT_THAT(
        log.TakeProblems(),
        ElementsAre("E Trying to get a non-active view 1",
                    "E Trying to resume view resize triggered by ready surface for non-registered view!"));
}
