#include "support/GameTest.h"

#include <clocale>

using namespace Testing;

using Factory = IdleGameTest;

TEST_F(Factory, AcceptsAVersionThatDiffersOnlyInItsLastDigit)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {9583, "E Header SDK Version (9583) is incompatible with binary version (9588)!"},
        {9584, "W Header SDK Version (9584) is compatible but does not match binary version (9588)!"},
        {9588, "D Is using default log handler {no}"},
        {9599, "W Header SDK Version (9599) is compatible but does not match binary version (9588)!"},
        {9600, "E Header SDK Version (9600) is incompatible with binary version (9588)!"},
    };
    for (const auto& [version, firstLine] : cases)
    {
        EXPECT_EQ(Initialize(version) != nullptr, firstLine[0] != 'E');
        EXPECT_EQ(CheckUISDKVersionCompatible(version), firstLine[0] != 'E');
        EXPECT_EQ(CheckUISDKVersionExact(version), firstLine[0] == 'D');
        Uninitialize();

        const Lines lines = log.Take();
        EXPECT_EQ(lines.front(), firstLine);
        EXPECT_EQ(lines.back(), "I Uninitializing Nerovast UI");
        EXPECT_EQ(allocator.GetStatistics().liveBlocks, 0u);
    }
}

TEST_F(Factory, ExistsOnceAndCanBeMadeAgainWithAnotherAllocator)
{
    CheckingAllocator other;
    Initialize();
    EXPECT_EQ(InitializeNerovastUI(1, nullptr, nullptr, Severity::Error, nullptr, &other), factory);
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre(EndsWith("ignored: SDK version 1 (it has 9588), the null settings, "
                                     "log severity 5 (it has 0), the log handler, the allocator")));
    Start(*factory);
    Uninitialize();
    EXPECT_EQ(other.GetStatistics().requests, 0u);

    const size_t requests = allocator.GetStatistics().requests;
    const ScratchFolder scratch;
    factory = InitializeNerovastUI(SDKVersion, &factorySettings, nullptr, Severity::Debug, nullptr, &other);
    Uninitialize();
    EXPECT_THAT(ReadWholeFile("Nerovast_UI.log"), HasSubstr(" D | Is using default log handler {yes}\n"));
    EXPECT_GT(other.GetStatistics().requests, 0u);
    EXPECT_EQ(allocator.GetStatistics().requests, requests);
}

TEST_F(Factory, ASecondInitializationSaysWhatItIgnores)
{
    Initialize();
    // The same again, its texts in other memory, and something in the field that is not read: not a word.
    const std::wstring sameFolder = binaries.wstring();
    FactorySettings same = factorySettings;
    same.HostDirectory = sameFolder.c_str();
    int reserved = 0;
    EXPECT_EQ(InitializeNerovastUI(SDKVersion, &same, &reserved, Severity::Trace, &log, &allocator), factory);
    EXPECT_THAT(log.TakeProblems(), IsEmpty());

    LogRecorder otherLog;
    CheckingAllocator otherAllocator;
    const FactorySettings elsewhere{.HostDirectory = L"elsewhere"};
    const FactorySettings everythingElse{sameFolder.c_str(), true, L"dumps", true, "group"};
    const std::tuple<uint32_t, const FactorySettings*, Severity, LogRecorder*, CheckingAllocator*,
                     const char*>
        cases[] = {
            {9589, &same, Severity::Trace, &log, &allocator, "SDK version 9589 (it has 9588)"},
            // The record of a version that could not be accepted is not read: its layout may be another.
            {1, &elsewhere, Severity::Trace, &log, &allocator, "SDK version 1 (it has 9588)"},
            {SDKVersion, nullptr, Severity::Trace, &log, &allocator, "the null settings"},
            {SDKVersion, &elsewhere, Severity::Trace, &log, &allocator, "HostDirectory"},
            {SDKVersion, &everythingElse, Severity::Trace, &log, &allocator,
             "WriteMinidumps, MinidumpFolder, EnableSupportForProprietaryCodecs, AppGroupName"},
            {SDKVersion, &same, Severity::Error, &otherLog, &otherAllocator,
             "log severity 5 (it has 0), the log handler, the allocator"},
        };
    for (const auto& [version, given, threshold, handler, memory, ignored] : cases)
    {
        EXPECT_EQ(InitializeNerovastUI(version, given, nullptr, threshold, handler, memory), factory);
        EXPECT_THAT(log.Take(),
                    ElementsAre("W Nerovast UI is initialized already, and keeps what it was given "
                                "first; ignored: " +
                                std::string(ignored)));
    }
    EXPECT_THAT(otherLog.Take(), IsEmpty());
    EXPECT_EQ(otherAllocator.GetStatistics().requests, 0u);
}

TEST_F(Factory, TwoContextsRunSideBySide)
{
    Session other;
    Start(*Initialize());
    other.Start(*factory);

    context->SendContextCommand93();
    other.context->SendContextCommand96();
    EXPECT_THAT(host.Take(), ElementsAre(Message(93)));
    Stop();

    other.Deliver(98);
    EXPECT_THAT(other.contextListener.Take(), ElementsAre("OnError(5, GpuProcessCrashed)"));
    EXPECT_THAT(other.host.Take(), ElementsAre(Message(96)));
    other.Stop();
}

TEST_F(Factory, TheOptionsBlockIsLaidOutAsTheHostExpects)
{
    ASSERT_TRUE(Launch(*Initialize(SDKVersion, Severity::Warning)));

    using namespace std::string_literals;
    EXPECT_THAT(host.optionsBlock,
                StartsWith(Hex("0D000000") + "log-severity\0\0"s + Hex("04000000 3300 0000") +
                           Hex("1D000000") + "allow-file-access-from-files\0\0"s + Hex("00000000") +
                           Hex("1C000000") + "enable-threaded-compositing\0"s + Hex("00000000")));
    EXPECT_THAT(host.optionsBlock,
                HasSubstr(Hex("05000000") + "lang\0\0"s + Hex("0C000000 6500 6E00 2D00 5500 5300 0000")));
    EXPECT_THAT(host.optionsBlock, SizeIs(16'384));

    const auto uuid = [](const char* name) {
        return AllOf(ContainsRegex(name + "=\\w+-\\w+-4\\w+-\\w+-\\w+$"s), SizeIs(49));
    };
    EXPECT_THAT(host.GetOptions(),
                ElementsAre("log-severity=3", "allow-file-access-from-files", "enable-threaded-compositing",
                            "disable-gpu-vsync", "ignore-gpu-blacklist", "disable-gpu-sandbox", "lang=en-US",
                            "enable-webaudio-input", uuid("ipc-channel1"), uuid("ipc-channel2"),
                            "custom-protocols=vexo"));
}

TEST_F(Factory, EverySettingReachesTheHostAndTheLog)
{
    std::wstring dumps = L"dumps";
    factorySettings = {binaries.c_str(), true, dumps.c_str(), true, nullptr};
    Initialize();
    dumps.assign(5, L'?');

    const char* schemes[] = {"a", "b"};
    const CustomSchemeList schemeList{schemes, nullptr, 2};
    settings = {true,    true,        L"", L"cache",  L"store", true, true, 0, true, UserAgent::Custom,
                "Agent", &schemeList, {},  L"--more", 7};
    GetSwitches().graphicsDebugger = true;
    ASSERT_TRUE(Launch(*factory));

    EXPECT_THAT(host.GetOptions(),
                ElementsAre("log-severity=0", _, _, _, _, _, "all-codecs", "nerovast-client-audio-playback",
                            "lang=en-US", "nerovast-force-disable-shared-textures", "remote-debugging-port=0",
                            "use-proxy", "allow-cookies", "cookies=", "cache-path=cache",
                            "app-cache-path=store", "generate-minidumps", "minidumps-folder=dumps",
                            "f_dis_plugin_fullscreen", "disable-web-security", "enable-webaudio-input",
                            "user-agent=Agent", _, _, "custom-protocols=a;b;vexo", "display-adapter-id=7"));
    EXPECT_TRUE(host.commandLine.ends_with(L" --more"));
    EXPECT_THAT(log.Take(), IsSupersetOf(Lines{
                                "I Initializing Nerovast UI ver. 2.5.7.4", "D MinidumpFolder {dumps}",
                                "D AppGroupName {}", "D EnableProxy {1}", "D User Agent Type {3}",
                                "W AdditionalHostOptions {--more}", "D Is using default file handler {yes}",
                                "I GPU debugging detected - disabling shared textures"}));
}

TEST_F(Factory, AnOptionIsWrittenWholeOrNotAtAll)
{
    const std::wstring tooLong(8192, L'x');
    const std::tuple<ContextSettings, const char*, const char*> cases[] = {
        {{.UserAgentType = UserAgent::Chromium}, "product-version=Chromium/28.0.1500.68", ""},
        {{.UserAgentType = UserAgent::NerovastBrowser}, "product-version=NerovastBrowser/28.0.1500.68", ""},
        {{.UserAgentType = UserAgent::Custom},
         "",
         "W If you select a Custom User Agent, you must provide a User Agent String - falling back to "
         "default"},
        {{.CookiesResource = L"unused", .CachePath = L""}, "", ""},
        {{.CachePath = tooLong.c_str()}, "", "W Leaving out host option cache-path: it does not fit"},
    };
    Initialize();
    for (const auto& [given, extraOption, warning] : cases)
    {
        settings = given;
        Start(*factory);
        const Lines options = host.GetOptions();
        EXPECT_THAT(options, SizeIs(*extraOption ? 12 : 11));
        EXPECT_THAT(options, Contains(*extraOption ? extraOption : "custom-protocols=vexo"));
        EXPECT_EQ(log.TakeProblems(), *warning ? Lines{warning} : Lines{});
        Stop();
    }
}

TEST_F(Factory, AnEightBitValueIsConvertedInTheLocaleThatTheGameSet)
{
    // The C runtime knows no UTF-8 locale. Under the one that a program starts in, each byte becomes the unit
    // of its number; a game that needs more than ASCII sets the locale of a code page that holds its text.
    const std::tuple<const char*, const char*, std::string> cases[] = {
        {"C", "QA-Agent/1.0 \xE2\x82\xAC", Hex("2E00 3000 2000 E200 8200 AC00 0000")},
        {".1252", "QA-Agent/1.0 \x80", Hex("2E00 3000 2000 AC20 0000")},
    };
    Initialize();
    for (const auto& [locale, agent, units] : cases)
    {
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
        settings = {.UserAgentType = UserAgent::Custom, .CustomUserAgent = agent};
        Start(*factory);
        std::setlocale(LC_CTYPE, "C");
        EXPECT_THAT(host.optionsBlock, HasSubstr(units)) << locale;
        Stop();
    }
}

TEST_F(Factory, TheHostStartsInItsDirectory)
{
    const std::wstring absolute = binaries.wstring();
    const std::pair<std::filesystem::path, const wchar_t*> cases[] = {{binaries.parent_path(), L"bin"},
                                                                      {binaries, nullptr}};
    for (const auto& [current, configured] : cases)
    {
        std::filesystem::current_path(current);
        factorySettings.HostDirectory = configured;
        ASSERT_TRUE(Launch(*Initialize()));

        const std::wstring start = L"\"" + absolute + L"\\NerovastUI_Host.exe\" --nerovast-options=host-";
        EXPECT_EQ(host.commandLine.substr(0, start.size()), start);
        EXPECT_EQ(host.commandLine.size(), start.size() + 36);
        EXPECT_EQ(host.workingDirectory, absolute);
        Uninitialize();
    }
}

TEST_F(Factory, ACreationThatCannotSucceedIsUndone)
{
    const std::wstring fillsTheBlock(8000, L'x'), tooManyArguments(1000, L'x');
    const std::tuple<const wchar_t*, ContextSettings, const char*> cases[] = {
        {L"C:\\windows",
         {},
         "E Starting process \"\"C:\\windows\\NerovastUI_Host.exe\" --nerovast-options=host-"},
        {binaries.c_str(),
         {.CachePath = fillsTheBlock.c_str()},
         "E The host options leave no room for the names of the channel"},
        {binaries.c_str(),
         {.AdditionalHostOptions = tooManyArguments.c_str()},
         "E The host's command line is longer than 1023"},
    };
    for (const auto& [directory, given, error] : cases)
    {
        factorySettings.HostDirectory = directory;
        settings = given;
        EXPECT_FALSE(Launch(*Initialize()));
        EXPECT_THAT(log.Take("IE"), ElementsAre(_, StartsWith(error), "I Uninitializing Nerovast UI Session",
                                                "I Nerovast UI Session uninitialized successfully"));
        Uninitialize();
        log.Take();
    }
}

TEST_F(Factory, ACreationFailsWhereverMemoryRunsOutTheChannelIncluded)
{
    Initialize();
    Lines errors;
    for (size_t n = 1; allocator.Refuse(n), !Launch(*factory); ++n)
        errors.push_back(log.Take("E").at(0));
    allocator.RefuseNone();

    EXPECT_THAT(errors, IsSupersetOf({"E The ipc channel has been disconnected",
                                      "E Could not create shared memory for host options"}));
    Deliver(40);
    EXPECT_THAT(host.Take(), SizeIs(1));
}
