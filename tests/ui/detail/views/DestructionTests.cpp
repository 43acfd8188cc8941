/*
 * Checks what happens when a view is destroyed: from outside, inside its own callbacks, while
 * surfaces are pending, at shutdown, and when the game raises. A test opens views whose listeners
 * record every callback as text, then provokes a destruction. It then compares three records: what
 * the listener heard, what reached the host, and which problems were logged. Taking a record
 * empties it, so a Take() whose result is dropped marks where the interesting part begins. View
 * ids count up from 1 in order of opening, and surface numbers count up from 1 for each listener.
 */
#include "support/GameTest.h"
#include "support/Script.h"

using namespace Testing;

using Destruction = GameTest;

TEST_F(Destruction, HandsBackCurrentThenReplacedSurfacesAndReleasesLast)
{
    RecordingListener& page = Open();
    auto* handler = new Handler;
    // The view owns the handler, and a handler that dies with it must do so before the listener is
    // released.
    handler->onDelete = [&] { EXPECT_FALSE(page.IsReleased()); };
    page.view->RegisterCallHandler("f", handler);
    // No frame follows this resize, so the view holds two sets at once: 3 and 4 are current, while
    // 1 and 2 still wait for the first new frame before they may go back.
    page.view->Resize(8, 8);
    page.Take();
    host.Take();

    page.view->Destroy();
    EXPECT_THAT(page.Take(), ElementsAre("DestroySurface(3)", "DestroySurface(4)", "DestroySurface(1)",
                                         "DestroySurface(2)", "Release"));
    // The destruction costs the host a single message, id 1 with the view's id.
    EXPECT_THAT(host.Take(), ElementsAre(Message(1, {1u})));
    for (const auto& surface : page.surfaces)
        EXPECT_FALSE(MemoryExists(surface.memoryName));
}

// The listener itself fails the test on a second Release, on a call after it, or on a surface that returns
// twice.
TEST_F(Destruction, IsSafeFromEveryCallback)
{
    // Captures by copy because the returned function runs after the arguments are gone. The view's
    // id goes in front of the values, and is read only at delivery, since the page does not exist
    // yet when the table is built.
    const auto message = [this](int32_t id, Wire::Values values = {}) {
        return [=, this](RecordingListener& page) { Deliver(id, {page.view->GetId(), Wire::Join(values)}); };
    };
    // A replaced surface goes back only after a frame of the new set was drawn, so DestroySurface
    // needs both the resize and the frame.
    const auto resizeAndShow = [this](RecordingListener& page) {
        page.view->Resize(8, 8);
        Show(page);
    };
    // Pairs each callback with something that makes it happen. A callback reached in more than one
    // way has a row for each.
    const std::pair<const char*, std::function<void(RecordingListener&)>> callbacks[] = {
        {"OnDraw", resizeAndShow},
        {"DestroySurface", resizeAndShow},
        {"DestroySurface", [](RecordingListener& page) { page.view->Destroy(); }},
        {"Release", [](RecordingListener& page) { page.view->Destroy(); }},
        {"OnError", message(56)},
        {"OnError",
         [&](RecordingListener& page) {
             for (const uint32_t child : {1u, 2u})
                 message(28, {child, 0u, 0u, 999u, 999u, host.Share("small")})(page);
             Show(page);
         }},
        {"OnBindingsReady", message(38, {0, L"", true})},
        {"OnPathChanged", message(21, {L"next"})},
        {"OnURLRequest", message(25, {5u, RequestRecord()})},
        {"OnNewViewRequest", message(79, {L"", L""})},
        {"OnUnhandledScriptMessage", message(35, {Wire::Packed({"e", Wire::Array({})})})},
    };
    for (const auto& [callback, provoke] : callbacks)
    {
        SCOPED_TRACE(callback);
        RecordingListener& page = Open();
        // Kept now, because the view is destroyed by the time the host's messages are compared.
        const uint32_t id = page.view->GetId();
        // In the rows that provoke with Destroy() this call is nested in the first one, and for
        // DestroySurface it comes again with each surface handed back.
        page.on[callback] = [&] { page.view->Destroy(); };
        provoke(page);

        EXPECT_EQ(page.Take().back(), "Release");
        EXPECT_THAT(page.surfaces, Each(Field(&RecordingListener::Surface::isBack, true)));
        // However often Destroy() was called, the host hears of it once. Message 36 is what
        // registering an event handler sends, and none may leave for a closed view.
        EXPECT_THAT(host.Take(),
                    AllOf(Contains(Message(1, {id})).Times(1), Not(Contains(Field(&Message::id, 36)))));
        EXPECT_THAT(log.TakeProblems(), Not(Contains(HasSubstr("active view"))));
    }
}

TEST_F(Destruction, InsideCreateSurfaceEndsTheResize)
{
    RecordingListener& page = Open();
    page.on["CreateSurface"] = [&] { page.view->Destroy(); };
    page.view->Resize(8, 8);
    // A set has two surfaces, but the second is never asked for, because the view is gone when the
    // first request returns.
    EXPECT_THAT(page.Take(),
                ElementsAre("CreateSurface(8, 8)", "DestroySurface(1)", "DestroySurface(2)", "Release"));
    EXPECT_THAT(log.TakeProblems(), ElementsAre("E Trying to get a non-active view 1"));
}

TEST_F(Destruction, InsideAScriptHandlerLetsThatHandlerFinishAndNoOtherRun)
{
    RecordingListener& page = Open();
    int argument = 0;
    // Reads its arguments after destroying the view, so the event must stay usable until the
    // handler returns. The event carries only the number 7: index 0 reads it, while index 1 lies
    // past the end, logs the conversion warning and leaves 7 in place.
    page.view->RegisterEventHandler("quit", new Handler([&](ArgumentsBinder& event) {
                                        page.view->Destroy();
                                        event.GetArgument(0)->Read(argument);
                                        event.GetArgument(1)->Read(argument);
                                    }));
    // Registered for the same event after the handler that destroys the view, so its turn must
    // never come.
    page.view->RegisterEventHandler("quit", new Handler([](ArgumentsBinder&) { ADD_FAILURE(); }));
    host.Take();

    Deliver(35, {1u, Wire::Packed({"quit", Wire::Array({7})})});
    EXPECT_EQ(argument, 7);
    EXPECT_THAT(host.Take(), ElementsAre(Message(1, {1u})));
    EXPECT_THAT(log.TakeProblems(), ElementsAre(StartsWith("W Argument conversion failed")));
}

TEST_F(Destruction, LeavesNoWayToTheViewForTheHostsNextMessages)
{
    RecordingListener& first = Open();
    RecordingListener& second = Open();
    // This view closes while a message to it is being dispatched, the first one between messages.
    // The next message, "c", goes to the same id, so a dispatcher that remembered its last view
    // would be caught.
    second.on["OnPathChanged"] = [&] { second.view->Destroy(); };
    Deliver(21, {1u, L"a"});
    Deliver(21, {2u, L"b"});
    Deliver(21, {2u, L"c"});
    first.view->Destroy();
    Deliver(21, {1u, L"d"});

    EXPECT_THAT(first.Take(), ElementsAre("OnPathChanged(a)", StartsWith("DestroySurface"),
                                          StartsWith("DestroySurface"), "Release"));
    EXPECT_THAT(second.Take(), ElementsAre("OnPathChanged(b)", StartsWith("DestroySurface"),
                                           StartsWith("DestroySurface"), "Release"));
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre(StartsWith("A Assert failure: Dispatching a message to a non-active view  2 "),
                            StartsWith("A Assert failure: Dispatching a message to a non-active view  1 ")));
}

TEST_F(Destruction, InsideAGrantedNewViewRequestStartsNoViewForTheClosedPage)
{
    // The page that asked is closed by the time the game answers: its popup has nowhere to go.
    RecordingListener &parent = Open(), &child = AddListener();
    parent.on["OnNewViewRequest"] = [&] {
        *parent.newView->info = SmallView();
        // From here on the library has to release the child's listener, even though no view will
        // ever use it.
        parent.newView->listener = &child;
        parent.view->Destroy();
    };
    host.Take();

    Deliver(79, {1u, L"granted", L"popup"});
    EXPECT_THAT(host.Take(), ElementsAre(Message(1, {1u})));
    EXPECT_THAT(child.Take(), ElementsAre("Release"));
}

TEST_F(Destruction, BeforeAPopUpsSurfacesArriveStartsNoViewForTheClosedPage)
{
    RecordingListener &parent = Open(), &child = AddListener();
    parent.on["OnNewViewRequest"] = [&] {
        *parent.newView->info = SmallView();
        parent.newView->listener = &child;
    };
    // Leaves both of the popup's surface requests open, so that its parent can close in between.
    child.answersAtOnce = false;
    Deliver(79, {1u, L"granted", L"popup"});
    parent.view->Destroy();
    host.Take();

    // The second answer completes the set. Only then is the parent found closed, so both surfaces
    // go back before the release and the host hears nothing.
    child.Answer();
    child.Answer();
    EXPECT_THAT(host.Take(), IsEmpty());
    EXPECT_THAT(child.Take(), ElementsAre("CreateSurface(4, 3)", "CreateSurface(4, 3)", "DestroySurface(1)",
                                          "DestroySurface(2)", "Release"));
}

TEST_F(Destruction, OfOtherViewsDoesNotUpsetTheDrawingOrTheShutdown)
{
    std::vector<RecordingListener*> pages;
    for (uint32_t id = 1; id <= 5; ++id)
    {
        pages.push_back(&Open());
        host.Present(id);
    }
    // Indexes are one less than ids: view 2 destroys view 1, already drawn, and view 3, whose
    // frame is still due. View 4 must get its frame all the same.
    pages[1]->on["OnDraw"] = [&] { pages[0]->view->Destroy(), pages[2]->view->Destroy(); };
    context->DrawViews();
    EXPECT_THAT(pages[2]->Take(), Not(Contains(StartsWith("OnDraw"))));
    EXPECT_THAT(pages[3]->Take(), ElementsAre("OnDraw(1, 4, 3)"));

    // Runs in the middle of the shutdown. Resizing the released view logs the one error expected
    // below, while destroying it again, or destroying view 4, logs nothing.
    pages[1]->on["Release"] = [&] {
        pages[1]->view->Resize(1, 1);
        pages[1]->view->Destroy();
        pages[3]->view->Destroy();
    };
    Stop();
    EXPECT_THAT(listeners, Each(testing::Property(&RecordingListener::IsReleased, true)));
    EXPECT_THAT(log.TakeProblems(), ElementsAre("E Trying to get a non-active view 2"));
}

TEST_F(Destruction, AHandleThatOutlivesItsContextAnswersWithFallbacks)
{
    auto& view = static_cast<BrowserView&>(*Open(SmallView(), ListenerType::Browser).view);
    ScriptEventWriter* writer = GetScriptEventWriter(Open().view);
    Stop();
    EXPECT_EQ(writer->GetBinder(), nullptr);
    writer->BeginEvent("e", 0);
    writer->EndEvent();

    // These calls do nothing and log nothing once the context is gone, unlike the getters below.
    view.SendCommand52();
    view.TriggerEvent("e");
    EXPECT_EQ(view.GetContext(), nullptr);
    EXPECT_EQ(GetScriptEventWriter(&view)->GetBinder(), nullptr);
    EXPECT_THAT(log.TakeProblems(), IsEmpty());

    EXPECT_EQ(view.GetWidth(), 0xFFFFFFFF);
    EXPECT_EQ(view.GetTargetFrameRate(), -1);
    EXPECT_EQ(view.GetClickThroughAlphaThreshold(), -1.0f);
    EXPECT_EQ(view.GetCurrentPath(), nullptr);
    EXPECT_EQ(view.DrawRequestedFrame(), ViewStatus::NotPossible);
    EXPECT_EQ(view.GetAudioData(0, nullptr, 0, 0), -1);
    EXPECT_EQ(view.CreateImageData("i", 0, 0, "", false), nullptr);
    EXPECT_FALSE(view.UsesSharedMemory() || view.CancelTextEntry());
    // One error for each of the nine calls since the last check. The condition with two calls
    // counts twice, as the second runs only because the first returned false.
    EXPECT_EQ(log.TakeProblems(), Lines(9, "E Trying to get a non-active view 1"));

    EXPECT_EQ(view.RegisterEventHandler("e", new Handler), nullptr);
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre("A Assert failure: This view doesn't support binding yet ViewImpl Id 1"));
    view.Destroy();
}

namespace
{

/// A game whose callback raises until `raised` reaches `times`, an error that tells the count.
void RaiseIn(RecordingListener& page, const std::string& callback, int& raised, int times = 1000)
{
    // The count is held by reference, so callbacks given the same counter number their raises in
    // one sequence, and it must outlive them. With `times` 1 the first call raises "raise 1" and
    // later ones return quietly.
    page.on[callback] = [&raised, times] {
        if (raised < times)
            throw std::runtime_error("raise " + std::to_string(++raised));
    };
}

/// What `action` raised, which must be the first raise.
std::string TakeRaise(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "nothing";
}

} // namespace

TEST_F(Destruction, FinishesWhateverTheGameRaisesAndThenPassesTheFirstRaiseOn)
{
    // Covers a raise at the first surface only, at all four surfaces, and at the release.
    const std::pair<const char*, int> games[] = {
        {"DestroySurface", 1}, {"DestroySurface", 4}, {"Release", 1}};
    for (const auto& [callback, times] : games)
    {
        SCOPED_TRACE(testing::Message() << callback << " " << times);
        RecordingListener& page = Open();
        const uint32_t id = page.view->GetId();
        page.view->Resize(8, 8);
        page.Take();
        host.Take();

        int raised = 0;
        RaiseIn(page, callback, raised, times);
        // With four raises, the later three are swallowed and the caller still sees the first.
        EXPECT_EQ(TakeRaise([&] { page.view->Destroy(); }), "raise 1");
        EXPECT_THAT(page.Take(), ElementsAre("DestroySurface(3)", "DestroySurface(4)", "DestroySurface(1)",
                                             "DestroySurface(2)", "Release"));
        EXPECT_THAT(host.Take(), ElementsAre(Message(1, {id})));
    }
}

TEST_F(Destruction, OfAFailedCreationOrResizeHandsBackWhatArrivedWhateverTheGameRaises)
{
    RecordingListener& page = Open();
    page.answersAtOnce = false;
    page.view->Resize(8, 8);
    page.Answer();
    int raised = 0;
    RaiseIn(page, "DestroySurface", raised);
    // Refuses the second surface, which fails the resize. Only surface 3 had arrived, so it alone
    // goes back, and the view keeps its width of 4.
    EXPECT_EQ(TakeRaise([&] { page.Answer(0); }), "raise 1");
    EXPECT_THAT(page.Take(), ElementsAre(_, _, "DestroySurface(3)"));
    EXPECT_EQ(page.view->GetWidth(), 4u);

    RecordingListener& refused = AddListener();
    refused.answersAtOnce = false;
    const ViewOptions options = SmallView();
    context->CreateView(&options, L"", &refused);
    refused.Answer();
    RaiseIn(refused, "DestroySurface", raised);
    RaiseIn(refused, "Release", raised);
    // The counter runs on from the resize: DestroySurface raises 2, which is passed on, and
    // Release raises 3, which shows only in the count.
    EXPECT_EQ(TakeRaise([&] { refused.Answer(0); }), "raise 2");
    EXPECT_EQ(raised, 3);
    EXPECT_THAT(refused.Take(), ElementsAre(_, _, "DestroySurface(1)", "Release"));
    EXPECT_THAT(host.Take(), IsEmpty());
}

TEST_F(Destruction, AtShutdownReleasesEveryListenerWhateverTheGameRaises)
{
    // A creation still waiting for its surfaces has a listener too, and the shutdown must release
    // it like those of the open views.
    RecordingListener& waiting = AddListener();
    waiting.answersAtOnce = false;
    const ViewOptions options = SmallView();
    context->CreateView(&options, L"", &waiting);
    int raised = 0;
    for (RecordingListener* page : {&waiting, &Open(), &Open()})
        RaiseIn(*page, "Release", raised);

    EXPECT_EQ(TakeRaise([&] { context->Uninitialize(); }), "raise 1");
    EXPECT_EQ(raised, 3);
    context = nullptr;
    EXPECT_TRUE(WaitFor(host.process.get()));
    // Unlike Destroy(), a shutdown hands no surfaces back one by one; the release is all that the
    // listener hears.
    for (RecordingListener& page : listeners)
        EXPECT_THAT(page.Take(), AllOf(Contains("Release"), Not(Contains(StartsWith("DestroySurface")))));
}
