/*
 * Drives views from both sides: tests call view methods and compare the messages drained by
 * host.Take(), or push numbered messages in with Deliver and compare the calls recorded by the
 * view's listener. Views get their ids in opening order within a test, starting at 1, so the
 * literal 1u or 2u that leads a message's arguments names the view. Taking from the host, a
 * listener or the log empties that record, so a check covers only what happened since the last
 * take. Hooks and handlers set by a test run inside Deliver or ProcessMessages, and whatever they
 * throw comes out of that call.
 */
#include "support/GameTest.h"
#include "support/Script.h"

#include <cmath>

using namespace Testing;

using Views = GameTest;

TEST_F(Views, EachOperationSendsItsMessage)
{
    using Operation = void (*)(BrowserView&);
    // The rows run in order on one view, so state carries over between them. The number after a
    // message's arguments, where given, matches how many values follow the event name or view id:
    // 0 for "go", 4 for the text and three numbers of message 73. Repeated loads are both sent,
    // and the second shows that GetCurrentPath already returns "next" before the host has
    // answered. Empty and null texts to SendText37 send nothing, hence one message for three
    // calls.
    const std::pair<Operation, Messages> operations[] = {
        {[](auto& v) { v.SendCommand2(), v.SendCommand3(); }, {{2, {1u}}, {3, {1u}}}},
        {[](auto& v) { v.SendCommand7(), v.SendCommand10(); }, {{7, {1u}}, {10, {1u}}}},
        {[](auto& v) { v.SendCommand52(), v.SendCommand53(), v.SendCommand54(); },
         {{52, {1u}}, {53, {1u}}, {54, {1u}}}},
        {[](auto& v) { v.SetTargetFrameRate(24); }, {{9, {1u, 24}}}},
        {[](auto& v) { v.Load(L"next"), v.Load(v.GetCurrentPath()); },
         {{11, {1u, L"next"}}, {11, {1u, L"next"}}}},
        {[](auto& v) { v.SetFlag12(true), v.SetFlag27(false); }, {{12, {1u, true}}, {27, {1u, false}}}},
        {[](auto& v) { v.SendText37("a"), v.SendText37(""), v.SendText37(nullptr); }, {{37, {1u, "a"}}}},
        {[](auto& v) { v.SendText64(L"b"); }, {{64, {1u, L"b"}}}},
        {[](auto& v) { v.AnswerRequest48(true, "c"); }, {{49, {1u, true, "c"}}}},
        {[](auto& v) { v.AnswerRequest50(L"d", L"e", false); }, {{51, {1u, L"d", L"e", false}}}},
        {[](auto& v) { v.SetValue94(-8.5); }, {{94, {1u, -8.5}}}},
        {[](auto& v) { v.SetMasterVolume(0), v.SetMasterVolume(1); }, {{97, {1u, 0.0}}, {97, {1u, 1.0}}}},
        {[](auto& v) { v.TriggerEvent("go"); }, {{36, {1u, "go"}, 0}}},
        {[](auto& v) {
             // Text entry starts switched off, so switching it off again sends nothing and a
             // commit is refused. This row must come before the one that switches it on; that one
             // expects a single message for two identical calls.
             v.SetTextEntryMode(false);
             EXPECT_FALSE(v.CommitTextEntry(L"f"));
         },
         {}},
        {[](auto& v) { v.SetTextEntryMode(true), v.SetTextEntryMode(true); }, {{72, {1u, true}}}},
        {[](auto& v) { EXPECT_TRUE(v.UpdateTextEntry(L"g", 1, 2, 3)); }, {{73, {1u, L"g", 1u, 2u, 3u}, 4}}},
        {[](auto& v) { v.CommitTextEntry(L"h"), v.CancelTextEntry(); }, {{74, {1u, L"h"}}, {75, {1u}}}},
    };

    // The Browser listener type is what makes this a browser view; the member pointer selects the
    // one option to switch on.
    View& view = *Open(SmallView(&ViewOptions::IsTransparent), ListenerType::Browser).view;
    ASSERT_TRUE(view.IsBrowserView());
    for (const auto& [operation, messages] : operations)
    {
        // The cast is unchecked, so the ASSERT above has to end the test if the view is of the
        // other kind.
        operation(static_cast<BrowserView&>(view));
        EXPECT_EQ(host.Take(), messages);
    }
    // Reads back the 24 that an earlier row set.
    EXPECT_EQ(view.GetTargetFrameRate(), 24);
    // Text entry mode is still on here: neither committing nor cancelling an entry ends it.
    EXPECT_TRUE(view.UsesSharedMemory() && view.IsTransparent() && view.SupportsClickThrough() &&
                view.IsTextEntryMode());
    // Click-through support comes with the browser view; a second view opened with the defaults
    // lacks it.
    EXPECT_FALSE(view.IsOnDemand() || Open().view->SupportsClickThrough());

    // The accepted range is 0 to 1 with both ends included, as the table's volume row shows. NaN
    // needs its own case because ordered comparisons with it are false, so a check for "below 0 or
    // above 1" alone would let it through.
    for (const double volume : {-0.1, 1.5, std::nan("")})
        view.SetMasterVolume(volume);
    // One problem is logged for each refused volume, and none of the three reaches the host.
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre("E Got invalid value for master volume: -0.1", _, EndsWith("nan")));
    EXPECT_THAT(host.Take(), IsEmpty());
}

TEST_F(Views, InputTravelsByteForByteWithATimeStamp)
{
    View& view = *Open().view;
    const MouseEventData mouse{.Type = MouseEventData::Kind::Wheel, .X = -1, .Modifiers = AltDown};
    const KeyEventData key{.Code = 'A'};
    const TouchEventData touches[] = {{.Finger = 1}, {.Finger = 2}};
    // Must compute time just as the view does. The signed cast makes the value negative once the
    // tick count passes 2147483647 ms, about 24.9 days: 2147483648 gives -2147483.648.
    const auto now = [] { return static_cast<int32_t>(GetTickCount()) / 1000.0; };

    const double before = now();
    view.MouseEvent(mouse);
    view.KeyEvent(key);
    view.TouchEvent(touches, 2);
    // Null with a count of zero is valid input and still sends message 6, with an empty array.
    view.TouchEvent(nullptr, 0);
    const double after = now();

    const Messages sent = host.Take();
    const std::pair<int, Wire::Value> expected[] = {
        {4, Wire::Raw(mouse)},
        {5, Wire::Raw(key)},
        {6, Wire::Array({Wire::Raw(touches[0]), Wire::Raw(touches[1])})},
        {6, Wire::Array({})}};
    // Has to stop the test on a mismatch, since the loop uses the index of a sent message to read
    // the four expected entries.
    ASSERT_THAT(sent, SizeIs(4));
    for (size_t i = 0; i < sent.size(); ++i)
    {
        // The exact time can't be known beforehand, so the stamp is cut from the last 16
        // characters of the arguments, checked against the two clock readings, and then put into
        // the expected message. That leaves the whole message to be compared exactly.
        const double stamp = Wire::Reader(sent[i].arguments.substr(sent[i].arguments.size() - 16)).Number();
        EXPECT_TRUE(stamp >= before && stamp <= after);
        EXPECT_EQ(sent[i], Message(expected[i].first, {1u, expected[i].second, stamp}));
    }
}

TEST_F(Views, EachHostMessageReachesItsListenerOperationOrIsReportedAsAstray)
{
    const Wire::Value none = Wire::Array({});
    // Rows leave out the view id, which the loop puts in front. In message 17 the two arrays are
    // paired by position: A gets a, B has no partner and comes out empty, and two empty arrays
    // give null. Message 24 hands on its first number plus one, 41 becoming 42 and INT_MAX
    // arriving as -2147483648. Messages 34 and 35 name handlers nobody registered, so the listener
    // gets the name and the argument count, which is 0 when the array is absent.
    const std::tuple<int, Wire::Values, const char*> messages[] = {
        {17,
         {1, L"u", true, 200, Wire::Array({"A", "B"}), Wire::Array({"a"})},
         "OnLoadFinished(1, u, 1, 200, [A=a B=])"},
        {17, {1, L"u", false, 2, none, none}, "OnLoadFinished(1, u, 0, 2, null)"},
        {18, {1, L"u", true, "why"}, "OnLoadFailed(1, u, 1, why)"},
        {19, {}, "On19"},
        {20, {}, "On20"},
        {21, {L"p"}, "OnPathChanged(p)"},
        {22, {-5}, "On22(-5)"},
        {23, {9, "bad"}, "OnError(9, bad)"},
        {24, {41, L"a", L"b", 3}, "On24(42, a, b, 3)"},
        {24, {INT_MAX, L"", L"", 0}, "On24(-2147483648, , , 0)"},
        {34, {Wire::Packed({"f", 5u, Wire::Array({1, 2})})}, "OnUnhandledScriptMessage(f, 2)"},
        {35, {Wire::Packed({"e"})}, "OnUnhandledScriptMessage(e, 0)"},
        {39, {1, L"u", false}, "OnBindingsCleared(1, u, 0)"},
        {48, {L"a", L"b", L"c", 4}, "On48(a, b, c, 4)"},
        {50, {true, L"a", 2u, L"b", L"c"}, "On50(1, a, 2, b, c)"},
        {55, {Wire::Array({L"a", L"b"}), none}, "OnBrowserViewMessage([a b], null)"},
        {76, {1, true}, "On76(1, 1)"},
        {77, {1u, 2u, 3u, 4u}, "On77(1, 2, 3, 4)"},
        {78, {}, "On78"},
        {83, {1, 2, 3, -4}, "On83(1, 2, 3, -4)"},
        {84, {4}, "On84(4)"},
        {85, {5}, "On85(5)"},
        {86, {6}, "On86(6)"},
    };

    RecordingListener& page = Open(SmallView(), ListenerType::Browser);
    for (const auto& [id, arguments, call] : messages)
    {
        // The same arguments go first to the open view 1 and then to id 9, which no view has. The
        // listener must record one call, not two, and the second delivery must leave one assertion
        // in the log.
        Deliver(id, {1u, Wire::Join(arguments)});
        Deliver(id, {9u, Wire::Join(arguments)});
        EXPECT_THAT(page.Take(), ElementsAre(call));
        EXPECT_THAT(
            log.TakeProblems(),
            ElementsAre(StartsWith(
                "A Assert failure: Dispatching a message to a non-active view  9 at ContextImpl : ")));
    }
    // Even the unhandled script call, which carries a request id, gets no answer.
    EXPECT_THAT(host.Take(), IsEmpty());
}

TEST_F(Views, AnOddMessageIsReportedAndTheViewLivesOn)
{
    RecordingListener& page = Open();
    // The termination is logged as a warning and also reaches the listener as OnError with code
    // 10, but the view goes on receiving messages.
    Deliver(56, {1u});
    // Message 55 is meant for a browser view listener. This view was opened with the default type,
    // so the message ends in an assertion and no listener call.
    Deliver(55, {1u, Wire::Array({}), Wire::Array({})});
    EXPECT_THAT(
        log.TakeProblems(),
        ElementsAre("W View 1 terminated in an abnormal fashion!",
                    "A Assert failure: The registered listener is not a browser view listener on view  1"));
    // Only the view id is sent, so all four values of message 18 are missing. Each logs a problem
    // and falls back to a default: -1, empty text, false, empty text. The listener is still
    // called.
    Deliver(18, {1u});
    EXPECT_THAT(log.TakeProblems(), SizeIs(4));
    EXPECT_THAT(page.Take(), ElementsAre("OnError(10, View was terminated in an abnormal fashion.)",
                                         "OnLoadFailed(-1, , 0, )"));
}

TEST_F(Views, ThePathsFollowTheGameAndTheHost)
{
    View& view = *Open().view;
    // Order in the text is requested, current, loaded, failed; an empty path leaves a blank, so a
    // new view reads "[start start  ]".
    const auto paths = [&] {
        const wchar_t* all[] = {view.GetRequestedPath(), view.GetCurrentPath(), view.GetLoadedPath(),
                                view.GetFailedPath()};
        return Describe(all, 4);
    };
    const auto finish = [&](const wchar_t* url) {
        Deliver(17, {1u, 0, url, true, 0, Wire::Array({}), Wire::Array({})});
    };

    EXPECT_EQ(paths(), "[start start  ]");
    // Load changes the requested and the current path at once. The finish and the failure that
    // follow touch only the loaded and the failed path.
    view.Load(L"asked");
    finish(L"loaded");
    Deliver(18, {1u, 0, L"failed", true, ""});
    EXPECT_EQ(paths(), "[asked asked loaded failed]");
    // Message 21 moves the current path alone, leaving "asked" as the requested one. The finish
    // after it replaces the loaded path and clears the failed one.
    Deliver(21, {1u, L"moved"});
    finish(L"again");
    EXPECT_EQ(paths(), "[asked moved again ]");
}

TEST_F(Views, AScriptCallsTheGameFromReadyUntilItsBindingsAreCleared)
{
    RecordingListener& page = Open();
    // Runs while message 38 is being delivered, so registrations made here go out before the
    // "_OnReady" that ends that turn.
    page.on["OnBindingsReady"] = [&] {
        page.view->RegisterEventHandler(
            "fail", new Handler([&](ArgumentsBinder&) { page.view->SetScriptError(7, "no"); }));
        page.view->RegisterCallHandler("mirror", new Handler([](ArgumentsBinder& call) {
                                           Point point;
                                           Transfer(call.GetArgument(0), &point, Direction::Read);
                                           // Reads x by a second route, through the argument array
                                           // instead of Transfer, and stores it in y. The point
                                           // (3, 0) that comes in must therefore go back as (3,
                                           // 3).
                                           point.y = (*call.GetArguments())[0].ToObject()["x"].ToInteger();
                                           Transfer(call.BeginResult(), &point, Direction::Write);
                                           call.EndResult();
                                       }));
    };
    const auto point = [](int y) { return Wire::Object({"__Type", "Point", "x", 3, "y", y}); };
    // A packed call holds the handler name, the request id and the arguments. The id 12 comes back
    // as the number 12.0 in "_Result", which ties the answer to its call.
    const Wire::Values call = {1u, Wire::Packed({"mirror", 12u, Wire::Array({point(0)})})};

    Deliver(38, {1u, 0, L"u", false});
    // With false as its last value, message 39 leaves the bindings in place, so the call after it
    // is still answered.
    Deliver(39, {1u, 0, L"u", false});
    Deliver(34, call);
    Deliver(35, {1u, Wire::Packed({"fail", Wire::Array({})})});
    // Only the event handler is announced with "_Register"; registering the call handler "mirror"
    // sends nothing. An error set while handling an event carries id 0.0, as an event has no
    // request id.
    EXPECT_THAT(
        host.Take(),
        ElementsAre(Message(36, {1u, "_Register", "fail"}), Message(36, {1u, "_OnReady"}, 0),
                    Message(36, {1u, "_Result", 12.0, point(3)}, 2),
                    Message(36,
                            {1u, "_OnError", 0.0, Wire::Array({Wire::Object({"first", 7, "second", "no"})})},
                            2)));

    // With true the handlers are dropped, and the same call now ends up with the listener as
    // unhandled.
    Deliver(39, {1u, 0, L"u", true});
    Deliver(34, call);
    EXPECT_EQ(page.Take().back(), "OnUnhandledScriptMessage(mirror, 1)");
    EXPECT_THAT(host.Take(), IsEmpty());
}

// The raise goes on to the game's pump; the result that the handler began goes with it, on no view's account.
TEST_F(Views, AScriptHandlerThatRaisesLeavesTheNextMessagesWhole)
{
    RecordingListener &page = Open(), &other = Open();
    const auto answerTwo = [] {
        return new Handler([](ArgumentsBinder& call) {
            // The null check turns a refused result into a missing message in the final
            // comparison, where a crash would hide the cause.
            if (Binder* result = call.BeginResult())
                result->Bind(2);
            call.EndResult();
        });
    };
    // Raises between BeginResult and EndResult, leaving a half-written answer that must not leak
    // into whatever is sent next.
    page.view->RegisterCallHandler("f", new Handler([](ArgumentsBinder& call) {
                                       call.BeginResult()->Bind(1);
                                       throw std::runtime_error("raised");
                                   }));
    page.view->RegisterEventHandler("e",
                                    new Handler([](ArgumentsBinder&) { throw std::runtime_error("e"); }));
    // Event names, unlike call names, may have several handlers. Once the first has raised, this
    // later one must not run.
    page.view->RegisterEventHandler("e", new Handler([](ArgumentsBinder&) { ADD_FAILURE(); }));
    page.view->RegisterCallHandler("g", answerTwo());
    other.view->RegisterCallHandler("g", answerTwo());
    // Discards the registration messages.
    host.Take();

    EXPECT_THROW(Deliver(34, {1u, Wire::Packed({"f", 5u, Wire::Array({})})}), std::runtime_error);
    // Sent straight after the raise from the same view, then followed by a call to the other view:
    // remains of the unfinished result would show up in one of these messages.
    page.view->SendText37("after");
    Deliver(34, {2u, Wire::Packed({"g", 6u, Wire::Array({})})});
    EXPECT_THROW(Deliver(35, {1u, Wire::Packed({"e", Wire::Array({})})}), std::runtime_error);
    Deliver(34, {1u, Wire::Packed({"g", 7u, Wire::Array({})})});
    // Request 5 gets no "_Result" at all, while 6 and 7 are answered in full.
    EXPECT_THAT(host.Take(), ElementsAre(Message(37, {1u, "after"}), Message(36, {2u, "_Result", 6.0, 2}, 2),
                                         Message(36, {1u, "_Result", 7.0, 2}, 2)));
    EXPECT_THAT(log.TakeProblems(), IsEmpty());
}

TEST_F(Views, ThePageHearsThatTheGameIsReadyAlsoWhenItsTurnRaises)
{
    for (const bool registers : {false, true})
    {
        SCOPED_TRACE(registers ? "after registering" : "before registering");
        RecordingListener& page = Open();
        // A new view is opened in each round, so the id differs and can't be written as a literal.
        const uint32_t id = page.view->GetId();
        page.on["OnBindingsReady"] = [&] {
            if (registers)
                page.view->RegisterEventHandler("e", new Handler);
            throw std::runtime_error("raised");
        };
        EXPECT_THROW(Deliver(38, {id, 0, L"u", false}), std::runtime_error);
        // "_OnReady" goes out although the callback raised, and a registration made before the
        // raise still precedes it.
        Messages expected = {Message(36, {id, "_OnReady"}, 0)};
        if (registers)
            expected.insert(expected.begin(), Message(36, {id, "_Register", "e"}));
        EXPECT_EQ(host.Take(), expected);

        page.on.erase("OnBindingsReady");
        // A second ready message with a callback that returns normally gives exactly one more
        // "_OnReady". In the registering round it also shows that the handler is not announced
        // again.
        Deliver(38, {id, 0, L"u", false});
        EXPECT_THAT(host.Take(), ElementsAre(Message(36, {id, "_OnReady"}, 0)));
    }
}

// A page sends many calls a frame. The one whose handler raised is gone from the queue, and those behind it
// wait for the next pump, which answers them as if nothing had been raised, whatever the game raises.
TEST_F(Views, TheCallsBehindARaisingHandlerAreAnsweredByTheNextPump)
{
    RecordingListener& page = Open();
    page.view->RegisterCallHandler("f", new Handler([](ArgumentsBinder& call) {
                                       int number = 0;
                                       call.BeginResult()->Bind(1);
                                       // The argument is the string "text", so reading an integer
                                       // fails. That failure is logged and kept as the call's
                                       // error, without raising anything itself.
                                       call.GetArgument(0)->Read(number);
                                       // An int is thrown so that code catching only
                                       // std::exception would not pass.
                                       throw 42;
                                   }));
    page.view->RegisterCallHandler("g", new Handler([](ArgumentsBinder& call) {
                                       if (Binder* result = call.BeginResult())
                                           result->Bind(2);
                                       call.EndResult();
                                   }));
    host.Take();

    // Send only queues, whereas Deliver also has the message processed; both calls must be waiting
    // before the first pump.
    host.Send(34, {1u, Wire::Packed({"f", 5u, Wire::Array({"text"})})});
    host.Send(34, {1u, Wire::Packed({"g", 6u, Wire::Array({})})});
    EXPECT_THROW(context->ProcessMessages(), int);
    context->ProcessMessages();
    const std::string notAnInteger = "Wrong type - expected Integer, got String while converting argument 0 "
                                     "for handler f";
    // The raising call is still answered, with its conversion error under id 5.0, while the result
    // 1 it had begun is dropped. Call 6 follows from the second pump.
    EXPECT_THAT(host.Take(),
                ElementsAre(Message(36,
                                    {1u, "_OnError", 5.0,
                                     Wire::Array({Wire::Object({"first", 1, "second", notAnInteger})})},
                                    2),
                            Message(36, {1u, "_Result", 6.0, 2}, 2)));
    EXPECT_THAT(log.TakeProblems(), ElementsAre("W Argument conversion failed: " + notAnInteger));
}

// The raise finds its view, or its handler, gone: nothing more goes out for either, and the others are
// answered.
TEST_F(Views, AGameThatEndsItsViewOrItsHandlerAndThenRaisesLeavesNothingBehind)
{
    // Declared in this order, the views get ids 1 to 4, which the deliveries below rely on.
    RecordingListener &quitting = Open(), &leaving = Open(), &ready = Open(), &other = Open();
    quitting.view->RegisterCallHandler("f", new Handler([&](ArgumentsBinder& call) {
                                           int number = 0;
                                           call.BeginResult()->Bind(1);
                                           call.GetArgument(0)->Read(number);
                                           // By now the call has both a begun result and a
                                           // conversion error. With the view destroyed neither may
                                           // be sent, so message 1 is all the host sees of view 1.
                                           quitting.view->Destroy();
                                           throw std::bad_alloc();
                                       }));
    bool deleted = false;
    // Captured by reference and filled in after registration, because the handler needs the handle
    // that registering it returns.
    IEventHandler* self = nullptr;
    auto* handler = new Handler([&](ArgumentsBinder& call) {
        call.BeginResult()->Bind(1);
        // The handler removes itself while it is running. After this line it must not touch its
        // captures, as they may be gone with it; the throw uses none.
        leaving.view->UnregisterCallHandler(self);
        throw std::runtime_error("raised");
    });
    handler->onDelete = [&] { deleted = true; };
    self = leaving.view->RegisterCallHandler("f", handler);
    ready.on["OnBindingsReady"] = [&] {
        ready.view->RegisterEventHandler("e", new Handler);
        ready.view->Destroy();
        throw std::runtime_error("raised");
    };
    other.view->RegisterCallHandler("g", new Handler([](ArgumentsBinder& call) {
                                        if (Binder* result = call.BeginResult())
                                            result->Bind(2);
                                        call.EndResult();
                                    }));
    host.Take();

    const auto call = [](const char* name, uint32_t id) {
        return Wire::Packed({name, id, Wire::Array({"text"})});
    };
    EXPECT_THROW(Deliver(34, {1u, call("f", 5)}), std::bad_alloc);
    EXPECT_THROW(Deliver(34, {2u, call("f", 6)}), std::runtime_error);
    // Removal during the call must not leak the handler: it has to be deleted by the time the
    // raise has left Deliver.
    EXPECT_TRUE(deleted);
    // The view itself lives on without the handler, so this call is reported to the listener as
    // unhandled.
    Deliver(34, {2u, call("f", 7)});
    EXPECT_THROW(Deliver(38, {3u, 0, L"u", false}), std::runtime_error);
    Deliver(34, {4u, call("g", 8)});

    // View 3 sends its registration and its closing message but no "_OnReady", because it was
    // destroyed before its turn ended.
    EXPECT_THAT(host.Take(), ElementsAre(Message(1, {1u}), Message(36, {3u, "_Register", "e"}),
                                         Message(1, {3u}), Message(36, {4u, "_Result", 8.0, 2}, 2)));
    EXPECT_EQ(leaving.Take().back(), "OnUnhandledScriptMessage(f, 1)");
    EXPECT_THAT(log.TakeProblems(), ElementsAre(StartsWith("W Argument conversion failed")));
}

TEST_F(Views, HandlersAreUnregisteredByHandleOrByOwner)
{
    RecordingListener& page = Open();
    View& view = *page.view;
    view.UnregisterEventHandler(view.RegisterEventHandler("a", new Handler));
    view.UnregisterCallHandler(view.RegisterCallHandler("f", new Handler));
    // The second constructor argument names the owner, which RemoveAllHandlersOf later matches.
    EXPECT_NE(view.RegisterCallHandler("f", new Handler({}, &page)), nullptr);
    // A call name can hold one handler, so the second is refused with null. The null event handler
    // below is refused likewise, and these are the two logged problems.
    EXPECT_EQ(view.RegisterCallHandler("f", new Handler), nullptr);
    EXPECT_EQ(view.RegisterEventHandler("b", nullptr), nullptr);
    view.RegisterEventHandler("b", new Handler({}, &page));
    view.RemoveAllHandlersOf(&page);

    EXPECT_THAT(log.TakeProblems(), SizeIs(2));
    // The wildcards stand for the "_Register" messages of "a" and "b"; the call handler "f" sends
    // nothing in either direction. Removal by handle sends a plain name, removal by owner an
    // array, even for a single name.
    EXPECT_THAT(host.Take(), ElementsAre(_, Message(36, {1u, "_Unregister", "a"}), _,
                                         Message(36, {1u, "_Unregister", Wire::Array({"b"})})));
}

TEST_F(Views, TheOneEventWriterServesTheViewItWasLastTakenFor)
{
    View *first = Open().view, *second = Open(SmallView(), ListenerType::Browser).view;
    ScriptEventWriter* writer = GetScriptEventWriter(first);
    // Both views share one writer, and taking it for the second view redirects it there, which is
    // why "score" carries id 2.
    EXPECT_EQ(GetScriptEventWriter(second), writer);
    writer->BeginEvent("score", 1);
    NerovastBindInternal(writer->GetBinder(), 10);
    writer->EndEvent();

    writer->BeginEvent("never ended", 0);
    // Destroying the target between BeginEvent and EndEvent drops the open event. EndEvent must
    // cope with the missing view and send nothing.
    second->Destroy();
    writer->EndEvent();
    EXPECT_THAT(host.Take(), ElementsAre(Message(36, {2u, "score", 10}, 1), Message(1, {2u})));
}

TEST_F(Views, AScriptEventTakesNoMemoryOnceTheViewHasSeenOneAsLong)
{
    View& view = *Open().view;
    std::vector<int> sums;
    view.RegisterEventHandler("add", new Handler([&](ArgumentsBinder& event) {
                                  int sum = 0;
                                  for (int i = 0; i < int(event.GetArguments()->GetSize()); ++i)
                                  {
                                      int term = 0;
                                      event.GetArgument(i)->Read(term);
                                      sum += term;
                                  }
                                  sums.push_back(sum);
                              }));
    // Counts the allocator requests made while one event is delivered.
    const auto allocationsToAdd = [&](const Wire::Values& terms) {
        const size_t before = allocator.GetStatistics().requests;
        Deliver(35, {1u, Wire::Packed({"add", Wire::Array(terms)})});
        return allocator.GetStatistics().requests - before;
    };
    // Storage for arguments is kept between events and grows only for a longer one: two terms
    // allocate once, two again and then one reuse it, and three allocate once more.
    EXPECT_EQ(allocationsToAdd({1, 2}), 1u);
    EXPECT_EQ(allocationsToAdd({3, 4}), 0u);
    EXPECT_EQ(allocationsToAdd({5}), 0u);
    EXPECT_EQ(allocationsToAdd({1, 2, 3}), 1u);
    EXPECT_EQ(allocator.GetStatistics().lastTag, "EventArgumentsImpl:314");
    // The single-term event sums to 5, so nothing left in the reused storage from 3 and 4 is
    // counted.
    EXPECT_THAT(sums, ElementsAre(3, 7, 5, 6));
}
