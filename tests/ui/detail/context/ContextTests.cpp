#include "support/GameTest.h"

using namespace Testing;

namespace
{

using Context = GameTest;

std::string GetHostLibraryCalls()
{
    const FARPROC get = GetProcAddress(GetModuleHandleA("NerovastUI_HostLibrary"), "GetRecordedCalls");
    return reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(get))();
}

const std::string MissingRenderer = "Unable to create view due to missing in-process renderer";

} // namespace

TEST_F(Context, AnswersEveryGreetingAndReportsABadVerdict)
{
    Deliver(40);
    EXPECT_THAT(host.Take(), ElementsAre(Message(91, {9588, 0, 0})));
    Sync();
    EXPECT_THAT(log.Take(), ElementsAre("I Nerovast UI context initialized successfully"));
    EXPECT_THAT(contextListener.Take(), IsEmpty());

    Deliver(92, {false});
    const std::string text = "Nerovast UI dynamic library and host executable have incompatible versions! "
                             "The context will shut down!";
    EXPECT_THAT(log.Take(), ElementsAre("E " + text));
    EXPECT_THAT(contextListener.Take(), ElementsAre("OnError(4, " + text + ")"));
}

TEST_F(IdleGameTest, TheHostsLogPassesTheThresholdAndItsErrorsNeedNoListener)
{
    host.Expect();
    context = Initialize(SDKVersion, Severity::Warning)->CreateContext(&settings, nullptr);
    host.Meet();
    for (const int level : {-1, 2, 3, 7})
        Deliver(32, {level, "level " + std::to_string(level)});
    Deliver(33, {42, "nobody hears"});
    Deliver(98);
    Deliver(59, {1u, L"a", L"b", 0u, L"c"});

    EXPECT_THAT(log.Take(), ElementsAre("W level 3", "? level 7"));
    EXPECT_THAT(host.Take(), ElementsAre(Message(60, {1u, false})));
}

TEST_F(Context, HostErrorsReachTheListenerAndUnknownMessagesNobody)
{
    Deliver(33, {42, "text"});
    Deliver(99, {0x1234u});
    Deliver(500, {1});
    EXPECT_THAT(contextListener.Take(), ElementsAre("OnError(42, text)"));
}

TEST_F(Context, OneRequestForInformationIsAnsweredAtATime)
{
    static ViewContext* asked = context;
    static std::optional<ContextInfo> answer;
    const ContextInfoCallback callback = [](const ContextInfo* info) {
        answer = info ? std::optional(*info) : std::nullopt;
        EXPECT_FALSE(RequestContextInfo(asked, nullptr));
    };

    EXPECT_TRUE(RequestContextInfo(context, callback));
    EXPECT_FALSE(RequestContextInfo(context, callback));
    EXPECT_THAT(host.Take(), ElementsAre(Message(65)));
    Deliver(66, {true, 1u, 2u, Wire::Array({3u, 4u, 5u, 6u}, 2), true, false, true, "a", "b", "c", "d"});
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::tie(answer->value1, answer->value2, answer->flag1, answer->flag2, answer->flag3),
              std::tuple(1u, 2u, true, false, true));
    EXPECT_THAT(answer->pairs, ElementsAre(std::pair(3u, 4u), std::pair(5u, 6u)));
    EXPECT_EQ(answer->text1 + answer->text2 + answer->text3 + answer->text4 + answer->text5, "abcd");

    EXPECT_TRUE(RequestContextInfo(context, callback));
    Deliver(66, {false});
    EXPECT_FALSE(answer);
    Deliver(66, {false});
    EXPECT_THAT(
        log.Take(),
        ElementsAre("A Assert failure: Received context info response but no callback is installed "));
}

TEST_F(Context, CrossOriginEntriesNeedAllTheirTexts)
{
    context->AddCrossOriginEntry(L"a", L"b", L"c", false);
    context->RemoveCrossOriginEntry(L"a", L"b", L"c", true);
    context->AddCrossOriginEntry(nullptr, L"b", nullptr, true);
    context->RemoveCrossOriginEntry(L"a", L"b", nullptr, true);

    EXPECT_THAT(host.Take(), ElementsAre(Message(95, {true, L"a", L"b", L"c", false}, 4),
                                         Message(95, {false, L"a", L"b", L"c", true}, 4)));
    EXPECT_THAT(log.Take(),
                ElementsAre("A Assert failure: Cannot add cross origin entry with no specified sourceOrigin ",
                            "E Cannot remove cross origin entry with no specified targetDomain"));
}

TEST_F(Context, TheFillOfTheQueuesIsLoggedByTenths)
{
    const std::string halfASegment(0x20000 - 52, 'x');
    for (int i = 0; i < 103; ++i)
        host.Send(500, {halfASegment});
    context->ProcessMessages();
    context->ProcessMessages();
    EXPECT_THAT(log.Take(),
                ElementsAre("I IPC queue status - Send: 0.000976562 full; Receive: 0.100586 full"));
}

TEST_F(Context, TheInProcessHostRunsFromTheHostsRequestUntilShutdown)
{
    View* view = Open(SmallView(&ViewOptions::IsOnDemand)).view;
    Deliver(69, {Wire::Array({"--gpu", "x"})});
    Deliver(69, {Wire::Array({"again"})});
    EXPECT_THAT(log.TakeProblems(), ElementsAre(HasSubstr("running already")));

    view->RequestFrame();
    view->RenderRequestedFrame();
    context->FreeRenderingResources();
    EXPECT_TRUE(context->RecreateRenderingResources());
    Stop();
    EXPECT_EQ(GetHostLibraryCalls(),
              "StartInProcessHost --gpu x; StartGPU 3 null; RunGPU; FreeRenderingResources; "
              "RecreateRenderingResources; RunGPU; StopGPU; returned; ");
}

TEST_F(Context, AMissingOrIncompleteHostLibraryIsAnErrorAndNoMore)
{
    ASSERT_TRUE(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32));
    Deliver(69, {Wire::Array({})});
    EXPECT_THAT(log.Take(),
                ElementsAre("E Unable to load in-process renderer library", "E " + MissingRenderer));

    ASSERT_TRUE(LoadLibraryW((binaries / "incomplete" / "NerovastUI_HostLibrary.dll").c_str()));
    Deliver(69, {Wire::Array({})});
    EXPECT_THAT(log.Take(),
                ElementsAre("E Unable to procedures for in-process load library", "E " + MissingRenderer));
    EXPECT_EQ(contextListener.Take(), Lines(2, "OnError(3, " + MissingRenderer + ")"));
    Stop();
    EXPECT_EQ(GetHostLibraryCalls(), "");
}

TEST_F(Context, ShutdownTellsTheHostAndHearsOnlyItsLog)
{
    host.Send(32, {2, "last words"});
    host.Send(98);
    Stop();

    DWORD exitCode = 1;
    GetExitCodeProcess(host.process.get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_THAT(host.Take(), ElementsAre(Message(31)));
    EXPECT_THAT(contextListener.Take(), IsEmpty());
    EXPECT_THAT(log.Take(), ElementsAre("I Uninitializing Nerovast UI Session", "I last words",
                                        "I Nerovast UI Session uninitialized successfully"));
}

TEST_F(Context, AHostThatIgnoresTheShutdownIsEndedByItsJob)
{
    host.Ignore(31);
    Stop();
    EXPECT_THAT(host.Take(), ElementsAre(Message(31)));
}

TEST_F(Context, ACallbackCanNeitherPumpNorEndItsOwnContext)
{
    RecordingListener& page = Open();
    page.on["OnDraw"] = [&] { EXPECT_FALSE(context->Uninitialize()); };
    contextListener.on["OnError"] = [&] {
        context->ProcessMessages();
        EXPECT_FALSE(context->Uninitialize());
    };
    host.Send(33, {1, "first"});
    Deliver(33, {2, "second"});
    Show(page);

    EXPECT_THAT(contextListener.Take(), ElementsAre("OnError(1, first)", "OnError(2, second)"));
    EXPECT_THAT(log.TakeProblems(), AllOf(SizeIs(5), Each(HasSubstr("callback"))));
}
