#include "support/GameTest.h"

#include <future>
#include <thread>

using namespace Testing;

namespace
{

// Ask stops at a creation that the page has not yet heard back about, while Open returns a page
// whose view exists, so a test picks its stage by choosing between them.
struct Creation : GameTest
{
    RecordingListener& Ask(const ViewOptions& options = SmallView(), bool answersAtOnce = true)
    {
        RecordingListener& page = AddListener();
        // Set before CreateView, because the surfaces are asked for inside that call. With false
        // the requests wait in page.requests until the test calls Answer, once for each.
        page.answersAtOnce = answersAtOnce;
        // The default options are a temporary that ends with the call to Ask, so a creation still
        // waiting for its surfaces must not go back to this pointer.
        context->CreateView(&options, L"start", &page);
        // Drops the CreateSurface calls, so that a test sees just what follows the request.
        page.Take();
        return page;
    }

    /// The answer to a page of `parent` whose request for a view of its own is refused.
    static Message Refusal(uint32_t parent)
    {
        // Two zeroes take the place of the surface handles, once for the host's values and once
        // for the game's.
        const Wire::Value none = Wire::Array({0, 0});
        return {80,
                {parent, false, Hex("00000000 00000000 00010000 00000000 00000000 3C000000 00000000"), none,
                 none, L"", -1},
                4};
    }
};

} // namespace

TEST_F(Creation, TheHostGetsTheOptionsByteForByteAndHandlesOfItsOwn)
{
    // The two low bytes of 0x102 differ, so a wrong byte order would show: the width must arrive
    // as 02010000. In the same way 0.5f becomes 0000003F and 30 becomes 1E000000.
    const ViewOptions options{.Width = 0x102,
                              .Height = 3,
                              .UsesSharedMemory = true,
                              .ClickThroughAlphaThreshold = 0.5f,
                              .IsTransparent = true,
                              .TargetFrameRate = 30,
                              .RequiresFrameTime = true};
    RecordingListener& page = AddListener();
    context->CreateView(&options, L"vexo://a", &page, L"run()");

    const Message sent = host.Take().at(0);
    // The host's handle values cannot be known beforehand, so they are read out of the message
    // itself, after the options. The comparison below therefore checks the game's handles by
    // value, but the host's only for their place and type.
    Wire::Reader in = sent.Read();
    in.Text();
    in.Enter();
    const Wire::Value inHost = Wire::Array({in.Int(), in.Int()});
    const Wire::Value inGame = Wire::Array({int(page.surfaces[0].handle), int(page.surfaces[1].handle)});
    EXPECT_EQ(sent, Message(30,
                            {Hex("02010000 03000000 01010000 0000003F 01000000 1E000000 00010000"), inHost,
                             inGame, L"run()", L"vexo://a", 1},
                            3));

    Sync();
    EXPECT_THAT(page.Take(),
                ElementsAre("CreateSurface(258, 3)", "CreateSurface(258, 3)", "OnViewCreated(1)"));
    EXPECT_EQ(page.view->GetContext(), context);
    EXPECT_FALSE(page.view->IsBrowserView());
    EXPECT_EQ(Open().view->GetId(), 2u);
}

TEST_F(Creation, WaitsForItsLastSurfaceAndTheFirstToArriveIsBufferZero)
{
    // One surface is enough for an on-demand or a software-rendered view. These two take the ids 1
    // and 2, which makes the page below number 3.
    for (const auto flag : {&ViewOptions::IsOnDemand, &ViewOptions::ForceSoftwareRendering})
        EXPECT_THAT(Open(SmallView(flag)).surfaces, SizeIs(1));

    RecordingListener& page = Ask(SmallView(), false);
    // After the swap the surface asked for second arrives first and becomes buffer zero, which is
    // why the draw below names surface 2.
    std::swap(page.requests[0], page.requests[1]);
    page.Answer();
    EXPECT_THAT(host.Take(), IsEmpty());
    page.Answer();
    Sync();
    Show(page);
    EXPECT_THAT(page.Take(), ElementsAre("OnViewCreated(3)", "OnDraw(2, 4, 3)"));
}

TEST_F(IdleGameTest, OnlyTheGamesThreadSendsACreationAlsoBeforeTheFirstPump)
{
    // The thread that initializes has ended before the first view is asked for, so it cannot be
    // the one that counts as the game's. The CreateView below still sends at once, with no pump
    // before it.
    std::thread([&] { Launch(*Initialize()); }).join();
    const ViewOptions options = SmallView(&ViewOptions::IsOnDemand);
    context->CreateView(&options, L"at once", &AddListener());
    EXPECT_THAT(host.Take(), SizeIs(1));

    RecordingListener& page = AddListener();
    page.answersAtOnce = false;
    context->CreateView(&options, L"from a loader", &page);
    // An on-demand view needs one surface, so this answer completes the request, but on a foreign
    // thread: the message is held until ProcessMessages runs on this one.
    std::thread([&] { page.Answer(); }).join();
    EXPECT_THAT(host.Take(), IsEmpty());
    context->ProcessMessages();
    Sync();
    EXPECT_THAT(page.Take(), Contains("OnViewCreated(2)"));
}

TEST_F(Creation, WithoutASurfaceFailsQuietlyAndTakesNoId)
{
    // With nullopt the page hands over a surface that is accepted; a number is passed as the
    // handle itself. Zero, a value beyond 32 bits (1ull << 32) and all ones (~0ull) each count as
    // no surface. Only an accepted surface goes back: in the first row surface 1 is refused, so
    // DestroySurface(2) alone comes before Release.
    const std::tuple<std::optional<SurfaceHandle>, std::optional<SurfaceHandle>, Lines> cases[] = {
        {0, std::nullopt, {"DestroySurface(2)", "Release"}},
        {std::nullopt, 1ull << 32, {"DestroySurface(1)", "Release"}},
        {0, ~0ull, {"Release"}},
    };
    for (const auto& [first, second, calls] : cases)
    {
        RecordingListener& page = Ask(SmallView(), false);
        Lines loggedBeforeRelease;
        // Reading the log inside Release proves that the reason is written before the listener is
        // let go.
        page.on["Release"] = [&] { loggedBeforeRelease = log.Take("IWAE"); };
        page.Answer(first);
        // The second answer is awaited even after a refused first one, since its surface may have
        // to be handed back.
        page.Answer(second);
        EXPECT_EQ(page.Take(), calls);
        EXPECT_THAT(
            loggedBeforeRelease,
            ElementsAre("I View creation failed because no valid surface was provided by the client"));
    }
    EXPECT_THAT(host.Take(), IsEmpty());
    // A failed creation uses up no id, so the next view is still number 1.
    EXPECT_EQ(Open().view->GetId(), 1u);
}

// A game that raises at its first request is not asked for a second, and the creation fails as one refused
// for want of a surface, once the first is answered: inside the call or later, by a page or a pop-up.
TEST_F(Creation, ThatRaisesAtItsFirstSurfaceFailsAsARefusalOnceThatIsAnswered)
{
    RecordingListener& parent = Open();
    log.Take();
    const Wire::Value none = Wire::Array({0, 0});
    const Message refusal(80,
                          {1u, false, Hex("00000000 00000000 00010000 00000000 00000000 3C000000 00000000"),
                           none, none, L"", -1},
                          4);
    for (const bool isPopUp : {false, true})
    {
        for (const bool answersFirst : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "pop-up " << isPopUp << ", answers first " << answersFirst);
            RecordingListener& page = AddListener();
            page.answersAtOnce = false;
            // Raises only once, so a second request would go through, be recorded as another
            // CreateSurface and break the expectation below.
            page.on["CreateSurface"] = [&, raises = true]() mutable {
                // Answering here puts the surface in the context's hands before the exception
                // leaves the callback. Otherwise the creation stays pending after the throw until
                // the answer below.
                if (answersFirst)
                    page.Answer();
                if (std::exchange(raises, false))
                    throw std::runtime_error("no surface");
            };
            const ViewOptions options = SmallView();
            if (!isPopUp)
                EXPECT_THROW(context->CreateView(&options, L"start", &page), std::runtime_error);
            else
            {
                parent.on["OnNewViewRequest"] = [&] {
                    *parent.newView->info = options;
                    parent.newView->listener = &page;
                };
                EXPECT_THROW(Deliver(79, {1u, L"", L"popup"}), std::runtime_error);
            }
            if (!answersFirst)
                page.Answer();

            EXPECT_THAT(page.Take(), ElementsAre("CreateSurface(4, 3)", "DestroySurface(1)", "Release"));
            EXPECT_THAT(page.surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));
            EXPECT_THAT(
                log.Take("IWAE"),
                ElementsAre("I View creation failed because no valid surface was provided by the client"));
            // The host hears of the failure only where it passed on a request: the pop-up gets its
            // refusal, while the game's own creation never got as far as a message.
            EXPECT_EQ(host.Take(), isPopUp ? Messages{refusal} : Messages{});
        }
    }
    // The parent holds id 1, and the four failures took none.
    EXPECT_EQ(Open().view->GetId(), 2u);
}

TEST_F(Creation, InvalidArgumentsCostTheListenerNoCall)
{
    RecordingListener& page = AddListener();
    // Each set breaks one half of the rule: texture lacks the shared memory that software
    // rendering needs, while onDemand has it but adds the on-demand flag.
    const ViewOptions valid = SmallView(), texture{.ForceSoftwareRendering = true},
                      onDemand{.UsesSharedMemory = true, .IsOnDemand = true, .ForceSoftwareRendering = true};
    context->CreateView(&texture, L"", &page);
    context->CreateView(&onDemand, nullptr, &page, nullptr);
    context->CreateView(nullptr, L"", &page);
    context->CreateView(&valid, L"", nullptr);

    const auto invalid = "E Invalid view parameters. Software rendering works only with shared memory views "
                         "and is incompatible with on-demand views.";
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre(invalid, invalid, StartsWith("E Cannot create"), StartsWith("E Cannot create")));
    // Not even Release is called, so a rejected request leaves the listener with its owner.
    EXPECT_THAT(page.Take(), IsEmpty());
}

TEST_F(Creation, EventsThatDoNotOpenLeaveTheCreationForTheHostToFail)
{
    host.Ignore(30);
    RecordingListener& page = Ask(SmallView(&ViewOptions::IsOnDemand));
    const std::string name = UniqueName();
    const StandIn::Handle event(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
    // The first value is the view's id, the second picks the waiting creation. Three names open
    // the same event and the fourth does not exist, so one missing event is enough to stop the
    // view.
    Deliver(15, {1u, 1, name, name, name, "missing"});
    // The page is still filed after the first error, so the host's failure reaches it with code
    // 42, and only then is it released.
    Deliver(16, {1, 42, "no page"});
    EXPECT_THAT(log.TakeProblems(), ElementsAre("E Unable to open events for view 1"));
    EXPECT_THAT(page.Take(), ElementsAre("OnError(1, Unable to open rendering events)",
                                         "OnError(42, no page)", "Release"));

    // All four names are good now, but the creation is gone, so both messages end at the context's
    // listener instead of the page's.
    Deliver(15, {1u, 1, name, name, name, name});
    Deliver(16, {1, 42, "again"});
    EXPECT_THAT(contextListener.Take(),
                ElementsAre("OnError(1, Received view creation signal for non-registered view)",
                            "OnError(1, Received view creation failed signal for non-registered view)"));
}

TEST_F(Creation, UnderTheIdOfALiveViewFailsAndLeavesThatViewAlone)
{
    RecordingListener& live = Open();
    host.Ignore(30);
    RecordingListener& late = Ask();
    // Confirms creation 2 under id 1, which the live view holds. Unlike events that do not open,
    // this ends the creation at once, as the Release shows.
    Deliver(15, {1u, 2, "a", "b", "c", "d"});
    EXPECT_THAT(late.Take(), ElementsAre(StartsWith("OnError(1, "), "Release"));
    EXPECT_THAT(log.TakeProblems(), SizeIs(1));

    Show(live);
    EXPECT_THAT(live.Take(), ElementsAre("OnDraw(1, 4, 3)"));
}

TEST_F(Creation, ThatRunsOutOfMemoryAtTheLastStepIsClosedOnBothSides)
{
    size_t closed = 0;
    // The number serves both as the id of the view asked for in this round and as the allocator's
    // setting, so the refusal falls later each time until one creation gets through.
    for (uint32_t id = 1; listeners.empty() || !listeners.back().view; ++id)
    {
        RecordingListener& page = Ask();
        host.Take();
        allocator.Refuse(id);
        try
        {
            context->ProcessMessages();
        }
        catch (const std::bad_alloc&)
        {
            // Before the events are open, the creation stays filed for the host to fail.
            EXPECT_EQ(host.Take(), page.IsReleased() ? Messages{Message(1, {id})} : Messages{});
            if (page.IsReleased())
            {
                EXPECT_THAT(page.surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));
            }
            // Counts the rounds that failed with the events already open. Were there none, the
            // closing message to the host would have gone untested.
            closed += page.IsReleased();
        }
        allocator.RefuseNone();
    }
    EXPECT_GT(closed, 0u);
    EXPECT_THAT(listeners.rbegin()->Take(), ElementsAre(StartsWith("OnViewCreated")));
    // The page before the last met the latest refusal that could still stop a creation; both of
    // its surfaces had to go back.
    EXPECT_THAT((++listeners.rbegin())->Take(),
                ElementsAre("DestroySurface(1)", "DestroySurface(2)", "Release"));
}

TEST_F(Creation, AListenerOfUnknownTypeGetsFramesButNoView)
{
    RecordingListener& page = Ask();
    // Changed after the request and before the reply is taken, so the type is judged when the view
    // is completed, not when it is asked for.
    page.type = ListenerType(2);
    Sync();
    host.Present(1);
    context->DrawViews();
    EXPECT_THAT(page.Take(), ElementsAre("OnError(1, Unknown listener type)", "OnDraw(1, 4, 3)"));
    EXPECT_THAT(log.TakeProblems(), ElementsAre("E Unknown listener type for view 1"));
}

TEST_F(Creation, APageMayAskForAViewOfItsOwn)
{
    RecordingListener &parent = Open(), &child = AddListener();
    const Message refusal = Refusal(1);
    // No handler has filled in a listener yet, and that counts as a refusal.
    Deliver(79, {1u, L"no listener", L"popup"});
    EXPECT_THAT(host.Take(), ElementsAre(refusal));

    parent.on["OnNewViewRequest"] = [&] {
        *parent.newView->info = SmallView();
        parent.newView->listener = &child;
    };
    // The handler now supplies options and a listener, so the false answer alone has to bring
    // about the refusal.
    parent.grantsNewViews = false;
    Deliver(79, {1u, L"refused", L"popup"});
    EXPECT_THAT(host.Take(), ElementsAre(refusal));

    parent.grantsNewViews = true;
    Deliver(79, {1u, L"granted", L"popup"});
    EXPECT_THAT(host.Take(), ElementsAre(AllOf(Field(&Message::id, 80), Field(&Message::count, 4))));
    Sync();
    EXPECT_EQ(parent.Take().back(), "OnNewViewRequest(granted, popup)");
    // The two wildcards stand for the surface requests. Neither refusal took an id, so the child
    // gets 2, next after its parent.
    EXPECT_THAT(child.Take(), ElementsAre(_, _, "OnViewCreated(2)"));
    EXPECT_STREQ(child.view->GetCurrentPath(), L"popup");
}

// Only a true answer hands the pop-up's listener over, so one that the game set before it raised is neither
// used nor released: it may be the asking page's own. The page hears a refusal, unless it is closed by then.
TEST_F(Creation, APageWhoseListenerRaisesAtItsRequestIsRefused)
{
    RecordingListener &parent = Open(), &child = AddListener();
    // The handler reads this by reference, so one handler serves both rounds: a page that stays
    // open, and one that closes itself before raising.
    bool closes = false;
    parent.on["OnNewViewRequest"] = [&] {
        *parent.newView->info = SmallView();
        parent.newView->listener = &child;
        if (closes)
            parent.view->Destroy();
        throw std::runtime_error("raised");
    };
    EXPECT_THROW(Deliver(79, {1u, L"raised", L"popup"}), std::runtime_error);
    EXPECT_THAT(host.Take(), ElementsAre(Refusal(1)));

    closes = true;
    EXPECT_THROW(Deliver(79, {1u, L"closed", L"popup"}), std::runtime_error);
    // Message 1 closes the view, and no message 80 follows it for a page that is gone.
    EXPECT_THAT(host.Take(), ElementsAre(Message(1, {1u})));
    EXPECT_EQ(parent.Take().back(), "Release");
    EXPECT_THAT(child.Take(), IsEmpty());
}

// As with the game's own request for a view: options that cannot be met cost the listener no call, and it
// stays the game's. The page waits for no answer.
TEST_F(Creation, APopUpWhoseOptionsCannotBeMetCostsItsListenerNoCall)
{
    RecordingListener &parent = Open(), &child = AddListener();
    parent.on["OnNewViewRequest"] = [&] {
        *parent.newView->info = ViewOptions{.ForceSoftwareRendering = true};
        parent.newView->listener = &child;
    };
    Deliver(79, {1u, L"invalid", L"popup"});
    EXPECT_THAT(host.Take(), IsEmpty());
    EXPECT_THAT(log.TakeProblems(), ElementsAre(StartsWith("E Invalid view parameters.")));
    EXPECT_THAT(child.Take(), IsEmpty());
}

TEST_F(Creation, ShutdownReleasesEachListenerOnceAtWhateverStageAndHandsNothingBack)
{
    // From here each page is left at another stage: a view in the middle of a resize, a creation
    // without surfaces, one with the first of two, and one with both.
    Open().view->Resize(8, 8);
    listeners.back().Take();
    Ask(SmallView(), false);
    Ask(SmallView(), false).Answer();
    Ask();

    // Answered on another thread, and not yet taken by the game's: in full, and with a refusal.
    for (const std::optional<SurfaceHandle> second :
         {std::optional<SurfaceHandle>(), std::optional(SurfaceHandle{0})})
    {
        RecordingListener& page = Ask(SmallView(), false);
        // Joined before Stop, so both answers are sure to be in, while no pump has yet run to
        // settle them.
        std::thread([&] { page.Answer(), page.Answer(second); }).join();
    }
    Stop();
    for (RecordingListener& page : listeners)
        EXPECT_THAT(page.Take(), ElementsAre("Release"));
}

// What an answer from another thread fails is settled on the game's thread, and what the game raises there
// passes on from the call that settles it, once.
TEST_F(Creation, FailedElsewhereIsSettledByTheNextPumpOrDrawWhichPassesOnTheRaise)
{
    // Each row holds the name of a settling call, the call itself and the callback that raises
    // during it.
    const std::tuple<const char*, std::function<void()>, const char*> settlers[] = {
        {"ProcessMessages", [this] { context->ProcessMessages(); }, "DestroySurface"},
        {"DrawViews", [this] { context->DrawViews(); }, "DestroySurface"},
        {"DrawViews", [this] { context->DrawViews(); }, "Release"},
    };
    for (const auto& [name, settle, raising] : settlers)
    {
        SCOPED_TRACE(testing::Message() << name << ", " << raising);
        RecordingListener& created = Ask(SmallView(), false);
        RecordingListener& resized = Open();
        // Switched off only after the view is open, so that just the surfaces of the resize stay
        // pending.
        resized.answersAtOnce = false;
        resized.view->Resize(8, 8);
        resized.Take();
        for (RecordingListener* page : {&created, &resized})
        {
            page->on[raising] = [] { throw std::runtime_error("raised"); };
            // The first surface is accepted and the second refused, so the creation and the resize
            // both fail with one surface to hand back.
            std::thread([&] { page->Answer(), page->Answer(0); }).join();
        }
        EXPECT_THAT(created.Take(), IsEmpty());
        EXPECT_THAT(resized.Take(), IsEmpty());

        // Where DestroySurface raises, both pages raise within this one call, yet a single
        // exception comes out and neither page is skipped. Surface 3 is the first of the resize,
        // as the open view already has 1 and 2.
        EXPECT_THROW(settle(), std::runtime_error);
        EXPECT_THAT(created.Take(), ElementsAre("DestroySurface(1)", "Release"));
        EXPECT_THAT(resized.Take(), ElementsAre("DestroySurface(3)"));
        EXPECT_NO_THROW(settle());
        EXPECT_NO_THROW(settle());
        EXPECT_EQ(resized.view->GetWidth(), 4u);
        // Destroy calls back into the listener, so the raising handler has to go first.
        resized.on.clear();
        resized.view->Destroy();
        log.Take();
    }
}

// A game that frees its textures on its render thread waits for that thread in its callbacks, which run under
// the context's lock. The render thread meanwhile answers another page's surfaces: it must not wait in turn.
TEST_F(Creation, AnAnswerFromAnotherThreadNeverWaitsForACallbackOnTheGamesThread)
{
    // Pairs a callback with an action that makes the context call it on the waiting page: a resize
    // asks for new surfaces, and Destroy leads to DestroySurface as well as Release.
    const std::pair<const char*, std::function<void(RecordingListener&)>> callbacks[] = {
        {"CreateSurface", [](RecordingListener& page) { page.view->Resize(5, 5); }},
        {"OnDraw", [this](RecordingListener& page) { Show(page); }},
        {"DestroySurface", [](RecordingListener& page) { page.view->Destroy(); }},
        {"Release", [](RecordingListener& page) { page.view->Destroy(); }},
    };
    enum class Other
    {
        Created,
        Refused,
        Resized,
    };
    for (const auto& [callback, provoke] : callbacks)
    {
        for (const Other other : {Other::Created, Other::Refused, Other::Resized})
        {
            SCOPED_TRACE(testing::Message() << callback << ", " << int(other));
            RecordingListener& waiting = Open();
            // A resize needs a view that exists; the other two cases need a creation with both
            // surfaces pending.
            RecordingListener& answered = other == Other::Resized ? Open() : Ask(SmallView(), false);
            answered.answersAtOnce = false;
            if (other == Other::Resized)
                answered.view->Resize(7, 7);
            answered.Take();

            waiting.on[callback] = [&, other] {
                waiting.on.clear();
                auto render = std::async(std::launch::async, [&] {
                    answered.Answer();
                    answered.Answer(other == Other::Refused ? std::optional<SurfaceHandle>(0) : std::nullopt);
                });
                // The wait ends at the deadline, so an answer held up by the context's lock is
                // reported. The future from std::async also joins in its destructor, so the thread
                // has finished with the locals it refers to before the callback returns.
                EXPECT_EQ(render.wait_for(std::chrono::milliseconds(DeadlineMs)), std::future_status::ready);
            };
            // What the answers fail reaches the game on its own thread, by its next draw at the latest.
            const std::thread::id gameThread = std::this_thread::get_id();
            for (const char* call : {"DestroySurface", "Release"})
                answered.on[call] = [&] { EXPECT_EQ(std::this_thread::get_id(), gameThread); };
            provoke(waiting);
            context->DrawViews();
            Sync();
            if (other == Other::Created)
                EXPECT_THAT(answered.Take(), ElementsAre(StartsWith("OnViewCreated")));
            else if (other == Other::Refused)
                EXPECT_THAT(answered.Take(), ElementsAre("DestroySurface(1)", "Release"));
            else
                EXPECT_EQ(answered.view->GetWidth(), 7u);
            log.Take();

            // This surface was refused and never handed over, so no DestroySurface marks it as
            // back; without this line the check on both pages below would fail.
            if (other == Other::Refused)
                answered.surfaces[1].isBack = true; // The game kept it.
            for (RecordingListener* page : {&waiting, &answered})
            {
                // Passes over a page that is already closed or never got a view. Both are closed
                // within the round because their handlers refer to its locals.
                if (page->view && !page->IsReleased())
                    std::exchange(page->view, nullptr)->Destroy();
                EXPECT_THAT(page->surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));
            }
            host.Take();
        }
    }
}

// A game that joins its render thread in Release() at shutdown, while that thread answers the surfaces still
// asked of it: nobody waits for anybody, nothing is handed back, and each listener is released once.
TEST_F(Creation, AnAnswerFromAnotherThreadDuringShutdownWaitsForNothing)
{
    RecordingListener& joining = Open();
    RecordingListener& resized = Open();
    resized.answersAtOnce = false;
    resized.view->Resize(8, 8);
    RecordingListener& created = Ask(SmallView(), false);
    // Clears what opening and resizing recorded; Ask has already done so for the third page.
    for (RecordingListener* page : {&joining, &resized})
        page->Take();

    joining.on["Release"] = [&] {
        auto render = std::async(std::launch::async, [&] {
            // Two answers supply everything each page still waits for, so the resize and the
            // creation would both go ahead if Stop were not under way.
            for (RecordingListener* page : {&resized, &created})
                page->Answer(), page->Answer();
        });
        EXPECT_EQ(render.wait_for(std::chrono::milliseconds(DeadlineMs)), std::future_status::ready);
    };
    Stop();
    for (RecordingListener* page : {&joining, &resized, &created})
        EXPECT_THAT(page->Take(), ElementsAre("Release"));
    log.Take();
}
