/*
 * Tests how the library serves the host's reads and writes of resources, by handlers of the game
 * or from files. Message 43 asks for a read under an id and names the shared memory for the bytes;
 * 46 answers with size, headers and status, and 44 closes the read. Message 45 asks for a write
 * and 47 answers it. Resources uses handlers that keep their requests, so that a test picks the
 * moment of the answer; Files uses the library's own file handler in a scratch folder; MixedReads
 * puts both into one context to see who owns a repeated id.
 */
#include "support/GameTest.h"

#include <functional>
#include <numeric>
#include <set>

using namespace Testing;

namespace
{

// Stands in the size field of a 46 to mark a failed read, which is why no buffer may have this
// size.
constexpr uint32_t Failed = 0xFFFFFFFF;

// Fits reads with id 5, which most tests use; an answer under another id has to be spelled out.
Message Response(uint32_t size, int status, const Wire::Values& headers = {})
{
    return Message(46, {5u, size, Wire::Object(headers), status});
}

// Asks the system about the address instead of touching it, so it may be called for a buffer that
// has been unmapped.
bool IsMapped(const void* address)
{
    MEMORY_BASIC_INFORMATION region{};
    // The check for MEM_MAPPED matters: an ordinary allocation that reuses the address later must
    // not pass for the old buffer.
    return VirtualQuery(address, &region, sizeof region) && region.State == MEM_COMMIT &&
           region.Type == MEM_MAPPED;
}

/// Keeps what it is asked, for the test to answer.
struct LazyHandler : FileHandler
{
    // Holds the latest request alone, so a test that needs an earlier response keeps a reference
    // to it.
    void ReadFile(const wchar_t*, URLRequest*, ResourceResponse* asked) override { response = asked; }
    // Keeps the write both as the latest and in the list, since two writes may wait at the same
    // time.
    void WriteFile(const wchar_t*, ResourceData* asked) override { writes.push_back(data = asked); }

    ResourceResponse* response = nullptr;
    ResourceData* data = nullptr;
    std::vector<ResourceData*> writes;
};

// Gives the context a main handler and two custom schemes: "game" has a handler of its own,
// "plain" has none.
struct Resources : GameTest
{
    void SetUp() override
    {
        // The settings must be complete before GameTest::SetUp runs, so the base is called last.
        fileHandler = &main;
        settings.CustomSchemes = &schemes;
        settings.CookiesResource = L"vexo://cookies";
        GameTest::SetUp();
    }

    LazyHandler main, custom;
    const char* names[2] = {"game", "plain"};
    // The null entry is deliberate: requests for "plain" are expected at the main handler.
    FileHandler* handlers[2] = {&custom, nullptr};
    // Refers to the two arrays above, which therefore have to be declared before it.
    const CustomSchemeList schemes{names, handlers, 2};
    // The name under which the host asks for its memory; fresh for each test, because such names
    // are shared by the whole session.
    const std::string memory = UniqueName();
};

// Serves from a scratch folder that is also the current folder, so tests name files without a
// path. Read and Write each play one complete exchange with the host.
struct Files : GameTest
{
    Files()
    {
        // The byte at offset n has the value n, from 0 to 99, so any slice shows where it was cut
        // from.
        std::iota(content.begin(), content.end(), '\0');
        WriteWholeFile("a.bin", content);
    }

    /// The library's answer. `served` is then what the host found in the memory.
    Message Read(const wchar_t* url, const char* range = nullptr)
    {
        const std::string memory = UniqueName();
        // The header is spelled "range" here and "Range" elsewhere; both have to work.
        Deliver(43, {5u, url, memory, range ? RequestRecord({"range", range}) : RequestRecord()});
        // Throws if the library sent no answer, which fails the test at this point.
        const Message answer = host.Take().at(0);
        Wire::Reader in = answer.Read();
        in.UInt();
        const uint32_t size = in.UInt();
        // After a failure it still looks for one byte, so that memory left behind would show up in
        // "served". The limit of 1000 keeps the answers for the huge file cheap to compare.
        served = host.Peek(memory, size == Failed ? 1 : std::min(size, 1000u));
        Deliver(44, {5u});
        // Closing the read must give up the memory's name, whatever the answer was.
        EXPECT_FALSE(MemoryExists(memory));
        return answer;
    }

    // True means that one successful answer came and nothing else; it does not tell a refusal from
    // silence.
    bool Write(const wchar_t* url, const std::string& memory, uint32_t size)
    {
        Deliver(45, {5u, url, size, memory});
        return host.Take() == Messages{Message(47, {5u, true})};
    }

    /// Takes no room on the disk.
    static void MakeSparseFile(const wchar_t* name, int64_t size)
    {
        const StandIn::Handle file(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        // Moving the end of the file sets its size without writing bytes. A failed ASSERT leaves
        // just this function, not the test that called it.
        ASSERT_TRUE(SetFilePointerEx(file.get(), {.QuadPart = size}, nullptr, FILE_BEGIN) &&
                    SetEndOfFile(file.get()));
    }

    // The end of a range is inclusive: start 10 and count 10 of 100 give "bytes 10-19/100". The
    // count must be at least 1.
    static Message Partial(uint64_t start, uint32_t count, uint64_t size)
    {
        const std::string range = "bytes " + std::to_string(start) + "-" + std::to_string(start + count - 1) +
                                  "/" + std::to_string(size);
        return Response(
            count, 206,
            {"Accept-Ranges", "bytes", "Content-Length", std::to_string(count), "Content-Range", range});
    }

    // The order of the names is whatever the system gives, so longer lists need an unordered
    // comparison.
    static std::vector<std::string> ListFolder(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Constructed before the constructor's body runs, which is why a.bin lands inside it.
    ScratchFolder scratch;
    std::string content = std::string(100, '\0');
    std::string served;
};

/// The library's own files beside pages that two handlers of the game serve, in one context.
struct MixedReads : Files
{
    MixedReads() { WriteWholeFile("page.txt", "12345"); }

    // Sets no handler for the library's own scheme, so files are still served beside the game's
    // pages.
    void SetUp() override
    {
        settings.CustomSchemes = &schemes;
        Files::SetUp();
    }

    void ExpectHandedToNoHandler()
    {
        // The repeat is dropped with one warning and without an answer to the host.
        EXPECT_THAT(log.TakeProblems(), ElementsAre(AllOf(StartsWith("W Resource read 5 was asked for again"),
                                                          HasSubstr("handler of its first ask"))));
    }

    LazyHandler game, more;
    const char* names[4] = {"game", "more", "plain", "also"};
    // "game" and "also" share a handler, so a repeat may move between those two schemes; "plain"
    // falls back to the library.
    FileHandler* handlers[4] = {&game, &more, nullptr, &game};
    const CustomSchemeList schemes{names, handlers, 4};
};

} // namespace

// The comparison of schemes is exact: case counts, a mere prefix does not match, and characters
// must not be cut down to bytes.
TEST_F(Resources, TheSchemeChoosesTheHandlerByWholeCodeUnits)
{
    // U+0167 has the low byte 0x67, which is "g", and U+013A has 0x3A, which is ":". A comparison
    // that narrows the text would take both for "game:". A bare "game" without a colon does match.
    const std::pair<const wchar_t*, bool> urls[] = {
        {L"game://a", true},       {L"game", true},       {L"GAME://a", false},
        {L"games://a", false},     {L"plain://a", false}, {L"vexo://a", false},
        {L"\u0167ame://a", false}, {L"", false},          {L"game\u013A//a", false},
    };
    for (const auto& [url, isCustom] : urls)
    {
        // Cleared so that the check below sees who was asked in this round.
        main.response = custom.response = nullptr;
        Deliver(43, {5u, url, memory, RequestRecord()});
        // Exactly one of the two handlers must have been asked.
        EXPECT_EQ(std::pair(!!custom.response, !!main.response), std::pair(isCustom, !isCustom))
            << Describe(&url, 1);
        // Closes the read unanswered, which frees id 5 for the next URL.
        Deliver(44, {5u});
    }
}

// Walks through the life of a read: asked, filled later, answered twice and closed.
TEST_F(Resources, AReadIsAnsweredFramesLaterAndLivesUntilTheHostClosesIt)
{
    Deliver(43, {5u, L"vexo://a", memory, RequestRecord()});
    Sync();
    ResourceResponse& response = *main.response;
    std::memcpy(response.GetBuffer(5), "bytes", 5);
    // A larger request than the first gets null, and the first buffer stays as it is.
    EXPECT_EQ(response.GetBuffer(9), nullptr);
    // Setting a header again replaces its value. The names "b" and "B" remain two headers, and the
    // answer lists "B" first.
    response.SetResponseHeader("b", "replaced");
    response.SetResponseHeader("b", "1");
    response.SetResponseHeader("B", "2");
    response.SignalSuccess();
    // A response may answer again while its read is open. The second answer carries the new status
    // and the failure's size, and the bytes stay in the memory.
    response.SetStatus(500);
    response.SignalFailure();

    const Wire::Values headers = {"B", "2", "b", "1"};
    EXPECT_THAT(host.Take(), ElementsAre(Response(5, 200, headers), Response(Failed, 500, headers)));
    EXPECT_EQ(host.Peek(memory, 5), "bytes");
    Deliver(44, {5u});
    // The second close finds no read under the id and is logged as an error.
    Deliver(44, {5u});
    EXPECT_FALSE(MemoryExists(memory));
    EXPECT_THAT(log.TakeProblems(), ElementsAre("E Trying to close a resource that has not been read!"));
}

TEST_F(Resources, AGameThatAsksForItsBufferAgainGetsTheSameBytesForNoMoreThanTheyHold)
{
    // Twice within one ask, and again when the host repeats the ask.
    Deliver(43, {5u, L"vexo://a", memory, RequestRecord()});
    ResourceResponse& response = *main.response;
    void* buffer = response.GetBuffer(5);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, "bytes", 5);
    EXPECT_EQ(response.GetBuffer(5), buffer);
    // A smaller request gives the same pointer, and the last size asked for is the one reported:
    // the answer says 3 and not 5.
    EXPECT_EQ(response.GetBuffer(3), buffer);
    response.SignalSuccess();
    EXPECT_THAT(host.Take(), ElementsAre(Response(3, 200)));
    EXPECT_EQ(host.Peek(memory, 3), "byt");

    // The repeat offers another name for the memory, but the read keeps the response, the buffer
    // and the name that it started with.
    Deliver(43, {5u, L"vexo://a", UniqueName(), RequestRecord()});
    ASSERT_EQ(main.response, &response);
    EXPECT_EQ(response.GetBuffer(5), buffer);
    response.SignalSuccess();
    EXPECT_EQ(host.Peek(memory, 5), "bytes");

    // No bytes are no buffer, as at the first ask, and the answer says that there is nothing to read.
    EXPECT_EQ(response.GetBuffer(0), nullptr);
    response.SignalSuccess();

    // More than the memory holds cannot be had under the same name, and that failure says so.
    EXPECT_EQ(response.GetBuffer(6), nullptr);
    // Without a status of its own a failure is sent as 404; the next one shows that a status set
    // by the game, here 201, is kept.
    response.SignalFailure();
    response.SetStatus(201);
    response.SignalFailure();
    // This value counts as no status at all, so the success that follows goes out as 200.
    response.SetStatus(Failed);
    response.SignalSuccess();
    EXPECT_THAT(host.Take(), ElementsAre(Response(5, 200), Response(0, 200), Response(Failed, 404),
                                         Response(Failed, 201), Response(0, 200)));
    EXPECT_THAT(log.Take("IWAE?"), IsEmpty());
}

TEST_F(Resources, AReadThatTheHostClosesUnansweredKeepsItsBufferUntilTheGameAnswers)
{
    Deliver(43, {5u, L"vexo://a", memory, RequestRecord()});
    ResourceResponse& dropped = *main.response;
    void* buffer = dropped.GetBuffer(5);
    ASSERT_NE(buffer, nullptr);
    Deliver(44, {5u});
    // The name is gone with the close, while the game's view of the memory must last until it
    // answers.
    EXPECT_FALSE(MemoryExists(memory));

    // The host asks again under the same id, and drops that request unanswered too.
    Deliver(43, {5u, L"vexo://b", UniqueName(), RequestRecord()});
    ResourceResponse* const neverAnswered = main.response;
    Deliver(44, {5u});
    Deliver(43, {5u, L"vexo://c", UniqueName(), RequestRecord()});
    ResourceResponse& current = *main.response;
    // The first two responses are still in the game's hands, so none of the three may share an
    // address.
    EXPECT_THAT((std::set{&dropped, neverAnswered, &current}), SizeIs(3));

    // The game finishes its work frames later, and its answer goes nowhere.
    std::memcpy(buffer, "late!", 5);
    dropped.SetResponseHeader("Content-Type", "text/plain");
    dropped.SignalSuccess();
    current.SignalSuccess();
    // One answer for three requests: just the current one may speak under id 5.
    EXPECT_THAT(host.Take(), ElementsAre(Response(0, 200)));
    Deliver(44, {5u});
    EXPECT_THAT(log.TakeProblems(), IsEmpty());
}

TEST_F(Resources, ABufferStaysTheGamesUntilItAnswersWhateverItAsksForMeanwhile)
{
    // Asking again, for nothing or for too much, gives no buffer and takes none away: the game may still
    // be filling the one that it has when the host closes the read.
    Deliver(43, {5u, L"vexo://a", memory, RequestRecord()});
    ResourceResponse& response = *main.response;
    void* buffer = response.GetBuffer(5);
    ASSERT_NE(buffer, nullptr);
    // In contrast to the test above, the game has not answered yet, so neither null may cost it
    // the five bytes.
    EXPECT_EQ(response.GetBuffer(0), nullptr);
    EXPECT_EQ(response.GetBuffer(6), nullptr);
    Deliver(44, {5u});
    std::memcpy(buffer, "late!", 5);
    // The answer after the close ends the game's use of the buffer; the host must hear nothing of
    // it.
    response.SignalSuccess();
    EXPECT_THAT(host.Take(), IsEmpty());
    EXPECT_THAT(log.TakeProblems(), IsEmpty());
}

TEST_F(Resources, AReadThatTheHostAsksForAgainKeepsItsResponse)
{
    // The game answers at once, and keeps the response when the host asks for the same id again.
    Deliver(43, {5u, L"vexo://a", memory, RequestRecord()});
    main.response->SignalSuccess();
    Deliver(43, {5u, L"vexo://a", UniqueName(), RequestRecord()});
    // The repeat passed the response to the handler again, and the game may hold on to it beyond
    // the close.
    ResourceResponse& askedAgain = *main.response;
    Deliver(44, {5u});
    askedAgain.SetStatus(500);
    askedAgain.SignalFailure();

    // The game keeps the response, and answers only when the host asks again.
    Deliver(43, {5u, L"vexo://b", UniqueName(), RequestRecord()});
    ResourceResponse& kept = *main.response;
    Deliver(43, {5u, L"vexo://b", UniqueName(), RequestRecord()});
    // Two requests were open on this response, and this one call sends one answer. The same call
    // after the close sends none.
    kept.SignalSuccess();
    Deliver(44, {5u});
    kept.SetResponseHeader("Content-Type", "text/plain");
    kept.SignalSuccess();

    // One answer from each half of the test; what was signalled after a close has gone nowhere.
    EXPECT_THAT(host.Take(), ElementsAre(Response(0, 200), Response(0, 200)));
    EXPECT_THAT(log.TakeProblems(), IsEmpty());
}

TEST_F(Resources, AResponseThatTheHostClosedStaysSafeToCallAndSendsNothing)
{
    // The game cannot know when the host closes a read, so whatever it had done by then, it may go on.
    const std::pair<const char*, std::function<void(ResourceResponse&)>> before[] = {
        {"nothing", [](ResourceResponse&) {}},
        {"taken its buffer", [](ResourceResponse& response) { ASSERT_NE(response.GetBuffer(4), nullptr); }},
        {"answered", [](ResourceResponse& response) { response.SignalSuccess(); }},
        {"answered the first of two asks",
         [this](ResourceResponse& response) {
             // Answered once and asked again, the response has a second request open when the host
             // closes it.
             response.SignalFailure();
             Deliver(43, {5u, L"vexo://a", UniqueName(), RequestRecord()});
         }},
        {"been asked twice",
         [this](ResourceResponse&) {
             Deliver(43, {5u, L"vexo://a", UniqueName(), RequestRecord()});
         }},
    };
    for (const auto& [done, act] : before)
    {
        Deliver(43, {5u, L"vexo://a", UniqueName(), RequestRecord()});
        ResourceResponse& closed = *main.response;
        act(closed);
        // Drops what the step itself has sent, so that the later check for silence concerns the
        // closed response alone.
        host.Take();
        Deliver(44, {5u});

        // The host reuses the id at once: nothing the game does with the old response answers the new read.
        Deliver(43, {5u, L"vexo://b", UniqueName(), RequestRecord()});
        ResourceResponse& current = *main.response;
        // The old response may still be called, so the new read needs an object of its own.
        EXPECT_NE(&current, &closed) << done;
        // The first round already signals an answer; the second shows that the response still
        // takes calls after that.
        for (int round = 0; round < 2; ++round)
        {
            // Null even where the game took a buffer of this size before the close.
            EXPECT_EQ(closed.GetBuffer(4), nullptr) << done;
            closed.SetStatus(500);
            closed.SetResponseHeader("Content-Type", "text/plain");
            closed.SignalSuccess();
            closed.SignalFailure();
        }
        EXPECT_THAT(host.Take(), IsEmpty()) << done;

        // The new read must be untouched by the status, header and signals given to the old one:
        // size 0, status 200, no headers.
        current.SignalSuccess();
        EXPECT_THAT(host.Take(), ElementsAre(Response(0, 200))) << done;
        Deliver(44, {5u});
    }
    EXPECT_THAT(log.TakeProblems(), IsEmpty());
}

TEST_F(Resources, AClosedResponseLetsItsMemoryAndNameGoOnceTheGameHasAnswered)
{
    // Asked for twice, answered once and closed: the answer was the game's last use of the buffer.
    Deliver(43, {5u, L"vexo://a", memory, RequestRecord()});
    ResourceResponse& twice = *main.response;
    void* answered = twice.GetBuffer(4);
    ASSERT_NE(answered, nullptr);
    twice.SignalSuccess();
    Deliver(43, {5u, L"vexo://a", UniqueName(), RequestRecord()});
    Deliver(44, {5u});
    EXPECT_FALSE(MemoryExists(memory));
    // Although the repeat is still open, the close may unmap the buffer, as the game had answered
    // since it took it.
    EXPECT_FALSE(IsMapped(answered));

    // Closed while the game is still filling it: the name goes at once, the buffer with the game's answer.
    Deliver(43, {6u, L"vexo://b", memory, RequestRecord()});
    ResourceResponse& filling = *main.response;
    auto* buffer = static_cast<char*>(filling.GetBuffer(5));
    ASSERT_NE(buffer, nullptr);
    Deliver(44, {6u});
    // The host may reuse the name right after its close, so it cannot wait for the game.
    EXPECT_FALSE(MemoryExists(memory));

    // The host has the name again for its next read, which the late bytes of the old one do not reach.
    Deliver(43, {7u, L"vexo://c", memory, RequestRecord()});
    ResourceResponse& next = *main.response;
    std::memcpy(next.GetBuffer(5), "next!", 5);
    // The name now belongs to new memory; the old pointer still leads to the old memory.
    std::memcpy(buffer, "late!", 5);
    EXPECT_TRUE(IsMapped(buffer));
    filling.SignalSuccess();
    // The game's answer was all that held the old mapping.
    EXPECT_FALSE(IsMapped(buffer));
    next.SignalSuccess();
    EXPECT_THAT(host.Take(), ElementsAre(Response(4, 200), Message(46, {7u, 5u, Wire::Object({}), 200})));
    EXPECT_EQ(host.Peek(memory, 5), "next!");

    // What a read leaves behind until the context ends is far less than an allocation of its own.
    const auto cycle = [&](uint32_t id) {
        Deliver(43, {id, L"vexo://d", memory, RequestRecord()});
        main.response->SetResponseHeader("Content-Type", "text/plain");
        main.response->GetBuffer(100);
        main.response->SignalSuccess();
        Deliver(43, {id, L"vexo://d", memory, RequestRecord()});
        Deliver(44, {id});
    };
    Deliver(44, {7u});
    // One cycle runs before the count is taken, so that allocations made just once do not weigh on
    // the result.
    cycle(8);
    const size_t before = allocator.GetStatistics().liveBlocks;
    for (uint32_t id = 10; id < 50; ++id)
        cycle(id);
    // Forty reads, ids 10 to 49, may leave fewer than ten blocks in total.
    EXPECT_LT(allocator.GetStatistics().liveBlocks - before, 10u);
    host.Take();
    EXPECT_THAT(log.TakeProblems(), IsEmpty());
}

TEST_F(Resources, MemoryThatCannotBeHadIsLoggedAndTheRequestStaysUsable)
{
    // The host already has memory under this name, so the library cannot create its own there.
    Deliver(43, {5u, L"vexo://a", host.Share("taken", memory), RequestRecord()});
    Deliver(45, {6u, L"vexo://a", 3u, "missing"});
    EXPECT_EQ(main.response->GetBuffer(1), nullptr);
    EXPECT_EQ(main.data->GetBuffer(), nullptr);
    // Both requests still take an answer after their buffer was refused.
    main.response->SignalFailure();
    main.data->SignalFailure();

    EXPECT_THAT(host.Take(), ElementsAre(Response(Failed, 404), Message(47, {6u, false})));
    EXPECT_THAT(
        log.TakeProblems(),
        ElementsAre(
            _,
            "E Unable to create shared memory object for resource with size 1 and with shared memory id " +
                memory,
            _, "E Unable to open shared memory object for resource with 3 and shared memory id missing"));
}

TEST_F(Resources, AWriteOfTheCookiesIsAnnouncedAndOneNeverAnsweredEndsWithTheContext)
{
    // The comparison is by case, so this one is not announced. It is left unanswered on purpose,
    // for the context to clean up at its end.
    Deliver(45, {4u, L"vexo://COOKIES", 0u, ""});
    Deliver(45, {5u, L"vexo://cookies", 3u, host.Share("abc")});
    EXPECT_THAT(contextListener.Take(), ElementsAre("OnCookiesResourceWritten(vexo://cookies)"));

    // The buffer has no terminator to rely on, so the string is built from pointer and size.
    EXPECT_EQ(std::string(static_cast<const char*>(main.data->GetBuffer()), main.data->GetSize()), "abc");
    main.data->SignalSuccess();
    EXPECT_THAT(host.Take(), ElementsAre(Message(47, {5u, true})));
}

TEST_F(Resources, NoBufferHasTheSizeThatMarksAFailure)
{
    const auto cannot = [&](const std::string& name) {
        return "E Unable to create shared memory object for resource with size 4294967295 and with shared "
               "memory id " +
               name;
    };

    // A success after it says that there is nothing to read, never the failure's size.
    Deliver(43, {5u, L"vexo://a", memory, RequestRecord()});
    ResourceResponse& response = *main.response;
    // Refused before memory is made: the name must not exist afterwards.
    EXPECT_EQ(response.GetBuffer(Failed), nullptr);
    EXPECT_THAT(log.TakeProblems(), ElementsAre(cannot(memory)));
    EXPECT_FALSE(MemoryExists(memory));
    response.SignalSuccess();

    // Nor does it take away a buffer that the game has, at its ask or at a repeat.
    auto* buffer = static_cast<char*>(response.GetBuffer(5));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(response.GetBuffer(Failed), nullptr);
    Deliver(43, {5u, L"vexo://a", UniqueName(), RequestRecord()});
    EXPECT_EQ(response.GetBuffer(Failed), nullptr);
    // Both lines name the first memory, also for the request made after the repeat.
    EXPECT_THAT(log.TakeProblems(), ElementsAre(cannot(memory), cannot(memory)));
    std::memcpy(buffer, "bytes", 5);
    response.SignalSuccess();
    // The second answer says 5: the refused requests did not change the size to report.
    EXPECT_THAT(host.Take(), ElementsAre(Response(0, 200), Response(5, 200)));
    EXPECT_EQ(host.Peek(memory, 5), "bytes");

    // A first ask for no bytes fails as the system refuses it; the largest size is one less.
    Deliver(43, {6u, L"vexo://a", UniqueName(), RequestRecord()});
    ResourceResponse& empty = *main.response;
    EXPECT_EQ(empty.GetBuffer(0), nullptr);
    EXPECT_THAT(log.TakeProblems(), ElementsAre(StartsWith("E Could not create shared memory key "),
                                                StartsWith("E Unable to create shared memory object")));

    // The system would refuse every later ask for no bytes too, so the read says it once: a host that asks
    // again and again for an empty resource does not fill the game's log with errors.
    EXPECT_EQ(empty.GetBuffer(0), nullptr);
    Deliver(43, {6u, L"vexo://a", UniqueName(), RequestRecord()});
    EXPECT_EQ(empty.GetBuffer(0), nullptr);
    empty.SignalSuccess();
    EXPECT_THAT(host.Take(), ElementsAre(Message(46, {6u, 0u, Wire::Object({}), 200})));
    EXPECT_THAT(log.TakeProblems(), IsEmpty());
}

// Unlike a repeated read, a repeated write is a request of its own, with its own data and its own
// answer.
TEST_F(Resources, AWriteRepeatedWhileTheFirstWaitsIsAnotherAnsweredInItsTurn)
{
    Deliver(45, {5u, L"vexo://a", 3u, host.Share("old")});
    Deliver(45, {5u, L"vexo://a", 3u, host.Share("new")});
    ASSERT_THAT(main.writes, SizeIs(2));
    ResourceData& first = *main.writes[0];
    ResourceData& second = *main.writes[1];
    EXPECT_EQ(std::string(static_cast<const char*>(second.GetBuffer()), 3), "new");
    EXPECT_EQ(std::string(static_cast<const char*>(first.GetBuffer()), 3), "old");
    // The later write is answered first. As both carry id 5, success and failure tell them apart.
    second.SignalFailure();
    EXPECT_THAT(host.Take(), ElementsAre(Message(47, {5u, false})));
    first.SignalSuccess();
    EXPECT_THAT(host.Take(), ElementsAre(Message(47, {5u, true})));
}

TEST_F(MixedReads, ARepeatThatAnotherHandlerServesLeavesTheGamesBufferToTheGame)
{
    // One repeat would be served from the library's file, the other by a different handler of the
    // game.
    for (const wchar_t* repeat : {L"vexo://page.txt", L"more://page"})
    {
        // Runs each case with the host closing the read after the game's answer, and before it.
        for (const bool closedFirst : {false, true})
        {
            const std::string memory = UniqueName();
            Deliver(43, {5u, L"game://page", memory, RequestRecord()});
            ResourceResponse& response = *game.response;
            auto* buffer = static_cast<char*>(response.GetBuffer(8));
            ASSERT_NE(buffer, nullptr);
            std::memcpy(buffer, "gamedata", 8);
            response.SetResponseHeader("Content-Type", "text/plain");

            Deliver(43, {5u, repeat, UniqueName(), RequestRecord({"Range", "bytes=1-"})});
            // The other handler must not be asked, since the open response and its buffer belong
            // to the first.
            EXPECT_EQ(more.response, nullptr);
            EXPECT_THAT(host.Take(), IsEmpty());
            ExpectHandedToNoHandler();

            // A repeat under another URL of the same handler asks it again, as ever, also under another
            // scheme that the game gave the same handler.
            for (const wchar_t* same : {L"game://page?again", L"also://page"})
            {
                // Reset so that the check proves a new call, not the pointer left from the first
                // request.
                game.response = nullptr;
                Deliver(43, {5u, same, UniqueName(), RequestRecord()});
                EXPECT_EQ(game.response, &response);
            }

            if (closedFirst)
                Deliver(44, {5u});
            ASSERT_TRUE(IsMapped(buffer));
            // Changes the second half alone, so the host should find "gameDATA". The mapping has
            // survived both the refused repeat and the close.
            std::memcpy(buffer + 4, "DATA", 4);
            response.SignalSuccess();
            if (closedFirst)
            {
                EXPECT_THAT(host.Take(), IsEmpty());
                EXPECT_FALSE(IsMapped(buffer));
            }
            else
            {
                // The refused repeat asked for a range, yet the answer is a plain 200 with the
                // header that the game set before it.
                EXPECT_THAT(host.Take(), ElementsAre(Response(8, 200, {"Content-Type", "text/plain"})));
                EXPECT_EQ(host.Peek(memory, 8), "gameDATA");
                Deliver(44, {5u});
            }
            EXPECT_FALSE(MemoryExists(memory));
            EXPECT_THAT(log.TakeProblems(), IsEmpty());
        }
    }
}

TEST_F(MixedReads, ARepeatThatAnotherHandlerServesGetsNoAnswerOfItsOwn)
{
    const std::string memory = UniqueName();
    Deliver(43, {5u, L"vexo://page.txt", memory, RequestRecord({"Range", "bytes=0-"})});
    EXPECT_THAT(host.Take(), ElementsAre(Partial(0, 5, 5)));

    // The mirror image of the test above: here the library had the id first, and the game's
    // handler is the one left out.
    Deliver(43, {5u, L"game://page", UniqueName(), RequestRecord()});
    EXPECT_EQ(game.response, nullptr);
    EXPECT_THAT(host.Take(), IsEmpty());
    ExpectHandedToNoHandler();

    // A scheme without a handler of its own is the library's, which answers each ask whole.
    Deliver(43, {5u, L"plain://page.txt", UniqueName(), RequestRecord()});
    Deliver(43, {5u, L"vexo://page.txt", UniqueName(), RequestRecord({"Range", "bytes=1-"})});
    EXPECT_THAT(host.Take(), ElementsAre(Response(5, 200), Partial(1, 4, 5)));
    // The whole file "12345" was in the memory when the range from byte 1 wrote "2345" over its
    // first four bytes; the last "5" is left from before. The answer's size of 4 tells the host
    // where to stop.
    EXPECT_EQ(host.Peek(memory, 5), "23455");
    Deliver(44, {5u});

    // Once closed, the id is free for a read of the game's, which owes nothing to the one before.
    const std::string next = UniqueName();
    Deliver(43, {5u, L"game://page", next, RequestRecord()});
    ASSERT_NE(game.response, nullptr);
    std::memcpy(game.response->GetBuffer(4), "game", 4);
    game.response->SignalSuccess();
    EXPECT_THAT(host.Take(), ElementsAre(Response(4, 200)));
    EXPECT_EQ(host.Peek(next, 4), "game");
    Deliver(44, {5u});
    EXPECT_THAT(log.Take("IWAE?"), IsEmpty());
}

// The path is taken literally, with the query and the fragment cut off and nothing decoded.
TEST_F(Files, AreFoundByThePathOfTheUrlAsItStands)
{
    // The "%20" belongs to the file's name; a decoded path would look for a space and miss it.
    WriteWholeFile(L"\u65E5\u672C %20.bin", content);
    const std::wstring absolute = L"vexo:///" + (scratch.path / "a.bin").generic_wstring();
    for (const wchar_t* url : {L"vexo://a.bin?v=2#x", L"vexo://\u65E5\u672C %20.bin", absolute.c_str()})
    {
        EXPECT_EQ(Read(url), Response(100, 200));
        EXPECT_EQ(served, content);
    }
    // Covers a missing file, a URL without "//", an empty path and a folder. They fail with a
    // plain 404 although a range was asked for.
    for (const wchar_t* url : {L"vexo://missing", L"vexo:a.bin", L"vexo://", L"vexo://."})
    {
        EXPECT_EQ(Read(url, "bytes=0-"), Response(Failed, 404));
        EXPECT_EQ(served, "");
    }

    WriteWholeFile("empty", "");
    // An empty file is a success of size 0, not a failure.
    EXPECT_EQ(Read(L"vexo://empty"), Response(0, 200));
}

TEST_F(Files, AReadThatTheHostAsksForAgainIsAnsweredAsAtFirst)
{
    WriteWholeFile("empty", "");
    const Message refused = Response(Failed, 416, {"Content-Range", "bytes */100"});
    const std::tuple<const wchar_t*, const char*, Message, std::string> reads[] = {
        {L"vexo://a.bin", nullptr, Response(100, 200), content},
        {L"vexo://a.bin", "bytes=10-19", Partial(10, 10, 100), content.substr(10, 10)},
        {L"vexo://a.bin", "bytes=-10", Partial(90, 10, 100), content.substr(90)},
        {L"vexo://empty", nullptr, Response(0, 200), ""},
        {L"vexo://missing", nullptr, Response(Failed, 404), ""},
        {L"vexo://a.bin", "bytes=100-", refused, ""},
    };
    for (const auto& [url, range, answer, bytes] : reads)
    {
        const std::string memory = UniqueName();
        // The first of three requests brings the name that counts; the two repeats use other
        // names, which are ignored.
        for (const std::string& name : {memory, UniqueName(), UniqueName()})
            Deliver(43, {5u, url, name, range ? RequestRecord({"Range", range}) : RequestRecord()});
        EXPECT_THAT(host.Take(), ElementsAre(answer, answer, answer)) << range;
        if (!bytes.empty())
        {
            // Nothing to look at where no bytes are expected, as no memory is made then.
            EXPECT_EQ(host.Peek(memory, static_cast<uint32_t>(bytes.size())), bytes) << range;
        }
        Deliver(44, {5u});
        // The range past the end leaves assertions in the log; they are taken out before the rest
        // of the log is checked.
        log.TakeAssertions();
        EXPECT_THAT(log.Take("IWE?"), IsEmpty()) << range;
    }
}

TEST_F(Files, AReadThatTheHostAsksForAgainAfterTheFileChangedIsAnsweredAfresh)
{
    const auto ask = [&](const char* range) {
        Deliver(43, {5u, L"vexo://a.bin", UniqueName(),
                     range ? RequestRecord({"Range", range}) : RequestRecord()});
    };

    // Grown past the memory of the first answer, which cannot grow under the host's name.
    ask(nullptr);
    // The file now has 200 bytes, but the memory was made for 100, so both repeats below fail with
    // 404.
    WriteWholeFile("a.bin", content + content);
    ask(nullptr);
    ask("bytes=0-");
    // Shrunk: the same memory holds it. Nothing of a ranged answer stays with a plain one.
    WriteWholeFile("a.bin", content.substr(0, 60));
    ask("bytes=0-");
    // A plain request between two ranged ones must come back as 200, without the Content-Range of
    // its neighbours.
    ask(nullptr);
    ask("bytes=0-");
    // Emptied: nothing to read, whatever the memory still holds.
    WriteWholeFile("a.bin", "");
    ask(nullptr);
    ASSERT_TRUE(DeleteFileW(L"a.bin"));
    ask(nullptr);
    // One answer for each of the eight requests above, in the same order.
    EXPECT_THAT(host.Take(), ElementsAre(Response(100, 200), Response(Failed, 404), Response(Failed, 404),
                                         Partial(0, 60, 60), Response(60, 200), Partial(0, 60, 60),
                                         Response(0, 200), Response(Failed, 404)));
    Deliver(44, {5u});
    EXPECT_THAT(log.Take("IWAE?"), IsEmpty());
}

TEST_F(Files, AReadFirstAnsweredWithoutMemoryMakesItUnderItsFirstNameWhenAskedAgain)
{
    // A first answer of 404, or of size 0, makes no memory. A repeat that gets a buffer makes it under the
    // name that the read came with, which the host may already have tried; the repeat's own name stays free.
    WriteWholeFile("empty", "");
    const std::pair<const wchar_t*, Message> firstAnswers[] = {
        {L"missing", Response(Failed, 404)},
        {L"empty", Response(0, 200)},
    };
    for (const auto& [file, firstAnswer] : firstAnswers)
    {
        const std::wstring url = std::wstring(L"vexo://") + file;
        const std::string memory = UniqueName(), later = UniqueName();
        Deliver(43, {5u, url, memory, RequestRecord()});
        // The first answer had no bytes, so nothing was created under the name yet.
        EXPECT_FALSE(MemoryExists(memory));
        WriteWholeFile(file, "abc");
        Deliver(43, {5u, url, later, RequestRecord()});
        EXPECT_THAT(host.Take(), ElementsAre(firstAnswer, Response(3, 200)));
        // The host has to look under the first name; the one offered with the repeat is never
        // used.
        EXPECT_EQ(host.Peek(memory, 3), "abc");
        EXPECT_FALSE(MemoryExists(later));
        Deliver(44, {5u});
        EXPECT_FALSE(MemoryExists(memory));
    }
    EXPECT_THAT(log.Take("IWAE?"), IsEmpty());
}

TEST_F(Files, AFileThatIsBeingReadMayBeReplacedMeanwhile)
{
    // Another context of the game, or another game, writes it: its old name steps aside for the new bytes.
    WriteWholeFile("new", "new\n");
    bool replaced = false;
    // The log line is a hook into the middle of the read: when it appears, the library is about to
    // create the memory for the file's bytes.
    log.onLine = [&](const std::string& line) {
        if (line.starts_with("D Creating shared memory object"))
            replaced = MoveFileExW(L"a.bin", L"aside", 0) && MoveFileExW(L"new", L"a.bin", 0) &&
                       DeleteFileW(L"aside");
    };
    EXPECT_EQ(Read(L"vexo://a.bin"), Response(100, 200));
    // The callback refers to a local variable and must not outlive it.
    log.onLine = nullptr;
    EXPECT_TRUE(replaced);
    // The read delivers the old bytes in full, although the name already leads to the new file.
    EXPECT_EQ(served, content);
    EXPECT_EQ(ReadWholeFile("a.bin"), "new\n");
    EXPECT_THAT(ListFolder("."), ElementsAre("a.bin"));
}

TEST_F(Files, ARangeSelectsBytesOrIsRefused)
{
    // Ends past the file are cut: from 5 on, 95 bytes are left, also for an end beyond 32 bits.
    // "-500" asks for more than there is and gives all 100. Of several ranges the first counts.
    // What cannot be read as a range gives the whole file, still as a 206.
    const std::tuple<const char*, uint32_t, uint32_t> ranges[] = {
        {"bytes=10-19", 10, 10},    {"bytes=90-", 90, 10},         {"bytes=0-999", 0, 100},
        {"bytes=-10", 90, 10},      {"bytes=-500", 0, 100},        {"bytes=99-99", 99, 1},
        {"bytes= 1-5,20-30", 1, 5}, {"bytes=5-4294967296", 5, 95}, {"bytes=5-,20-30", 5, 95},
        {"bytes=-abc", 0, 100},     {"items=0-5", 0, 100},         {"bytes=5", 0, 100},
    };
    for (const auto& [range, start, count] : ranges)
    {
        EXPECT_EQ(Read(L"vexo://a.bin", range), Partial(start, count, 100)) << range;
        EXPECT_EQ(served, content.substr(start, count));
    }

    const std::string start = "Bad range request start index!";
    // "-0" asks for the last zero bytes and so starts at 100, one past the last byte, which breaks
    // both checks. "20-10" has a valid start but ends before it.
    const std::pair<const char*, Lines> refused[] = {
        {"bytes=100-", {start}},
        {"bytes=-0", {start, "Bad range request range"}},
        {"bytes=20-10", {"Bad range request range"}},
        {"bytes=4294967296-4294967297", {start, "Bad range request end index"}}};
    for (const auto& [range, reports] : refused)
    {
        // A refusal names the full size, so the host can ask again with a range that fits.
        EXPECT_EQ(Read(L"vexo://a.bin", range), Response(Failed, 416, {"Content-Range", "bytes */100"}))
            << range;
        EXPECT_EQ(served, "");
        EXPECT_EQ(log.TakeAssertions(), reports);
        // Drops the remaining lines, so the next round compares its own reports.
        log.Take();
    }
}

TEST_F(Files, AHugeFileIsServedOnlyInRanges)
{
    // 50 bytes more than 32 bits can count, so the size field of an answer cannot state it.
    constexpr int64_t Size = (int64_t{1} << 32) + 50;
    MakeSparseFile(L"huge", Size);
    EXPECT_EQ(Read(L"vexo://huge"), Response(Failed, 500));
    EXPECT_EQ(served, "");
    // From 0 to 4294967294 inclusive makes 4294967295 bytes, the very value that marks a failure,
    // so it has to be refused.
    EXPECT_EQ(Read(L"vexo://huge", "bytes=0-4294967294"), Response(Failed, 500));
    // An open range is cut to 33,554,433 bytes, and Content-Range tells the host how far it got.
    EXPECT_EQ(Read(L"vexo://huge", "bytes=7-"), Partial(7, 33'554'433, Size));
    // The start lies past 32 bits: 4,294,967,346 minus 4,294,967,300 leaves 46 bytes.
    EXPECT_EQ(Read(L"vexo://huge", "bytes=4294967300-"), Partial(4'294'967'300, 46, Size));
}

TEST_F(Files, AFailedReadNeverCarriesAPartialStatus)
{
    // The range is valid, but the name is taken and no memory can be made. The 206 and its headers
    // must not show in the failure.
    Deliver(43, {5u, L"vexo://a.bin", host.Share("taken"), RequestRecord({"Range", "bytes=0-1"})});
    EXPECT_THAT(host.Take(), ElementsAre(Response(Failed, 404)));
    EXPECT_THAT(log.TakeProblems(), SizeIs(2));
}

TEST_F(Files, AReadThatRunsOutOfMemoryAtItsLastStepIsStillAnswered)
{
    const auto ask = [&] {
        Deliver(43, {5u, L"vexo://a.bin", UniqueName(), RequestRecord({"Range", "bytes=0-1"})});
    };
    // The first read is a rehearsal that counts how many allocations such a read makes.
    const size_t before = allocator.GetStatistics().requests;
    ask();
    const size_t needed = allocator.GetStatistics().requests - before;
    Deliver(44, {5u});
    host.Take();

    // Aims at the last allocation of the second read. This works because both reads ask for the
    // same range of the same file.
    allocator.Refuse(needed);
    ask();
    // Reads just the id and the size: the host must learn of the failure even when memory has run
    // out.
    Wire::Reader answer = host.Take().at(0).Read();
    EXPECT_EQ(answer.UInt(), 5u);
    EXPECT_EQ(answer.UInt(), Failed);
    EXPECT_THAT(log.TakeProblems(), ElementsAre("E Not enough memory to serve a resource"));
}

TEST_F(Files, AWriteReplacesTheFileOnlyOnceItHasTheData)
{
    // The data cannot be opened, so the stored file must still have its old bytes.
    EXPECT_FALSE(Write(L"vexo://a.bin", "missing", 3));
    EXPECT_EQ(ReadWholeFile("a.bin"), content);
    EXPECT_THAT(log.TakeProblems(), SizeIs(2));

    const std::string memory = host.Share("new\n");
    EXPECT_TRUE(Write(L"vexo://a.bin", memory, 4));
    EXPECT_EQ(ReadWholeFile("a.bin"), "new\n");
    // Writing nothing needs no memory; it empties the file and succeeds.
    EXPECT_TRUE(Write(L"vexo://a.bin", "", 0));
    EXPECT_EQ(std::filesystem::file_size("a.bin"), 0u);

    // Neither a folder that does not exist nor a URL without "//" gives a place to write to.
    EXPECT_FALSE(Write(L"vexo://no/folder.bin", memory, 4));
    EXPECT_FALSE(Write(L"vexo:a.bin", memory, 4));

    // A folder under the name is no file to replace, and nothing is left beside it.
    std::filesystem::create_directory("folder");
    EXPECT_FALSE(Write(L"vexo://folder", memory, 4));
    // Failed writes must leave no temporary file in the folder.
    EXPECT_THAT(ListFolder("."), UnorderedElementsAre("a.bin", "folder"));
}

TEST_F(Files, AWriteGoesThroughWhereverAWriteInPlaceWouldAndKeepsTheFilesAttributes)
{
    const std::string memory = host.Share("new\n");
    // A file name may have 255 characters. With 250 there is no room for a temporary name made by
    // adding a longer ending to it.
    const std::wstring longName(250, L'n');
    // The first pass creates the file, the second replaces it; these may take different routes.
    for (const char* stage : {"new", "existing"})
        EXPECT_TRUE(Write((L"vexo://" + longName).c_str(), memory, 4)) << stage;
    EXPECT_EQ(ReadWholeFile(longName), "new\n");

    // Earlier runs, of this program or another that had the same process id, may have left files behind.
    const std::string pid = std::to_string(GetCurrentProcessId());
    // Occupies names that a temporary file might get, so the write has to find a free one instead
    // of failing.
    std::vector<std::string> leftovers = {"~nerovast0.tmp", "~nerovast1.tmp"};
    for (int write = 1; write <= 20; ++write)
        leftovers.push_back("a.bin." + pid + "-" + std::to_string(write) + ".new");
    for (const std::string& leftover : leftovers)
        WriteWholeFile(leftover, "left");
    // A folder under such a name is a different obstacle from a file, as it cannot be overwritten.
    std::filesystem::create_directory("~nerovast2.tmp");
    leftovers.push_back("~nerovast2.tmp");
    EXPECT_TRUE(Write(L"vexo://a.bin", memory, 4));
    EXPECT_EQ(ReadWholeFile("a.bin"), "new\n");
    for (const std::string& leftover : leftovers)
        std::filesystem::remove(leftover);

    // A reader that lets the file be deleted under it keeps what it opened, and the name gets the new bytes.
    WriteWholeFile("a.bin", content);
    {
        // FILE_SHARE_DELETE allows the file to be renamed or deleted while this handle is open.
        const StandIn::Handle reader(CreateFileW(L"a.bin", GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(reader.get(), INVALID_HANDLE_VALUE);
        EXPECT_TRUE(Write(L"vexo://a.bin", memory, 4));
        // Starts at 1, so that the 0 read below must come from the file: it is the first byte of
        // the old content.
        char first = 1;
        DWORD count = 0;
        EXPECT_TRUE(ReadFile(reader.get(), &first, 1, &count, nullptr) && count == 1 && first == 0);
    }
    EXPECT_EQ(ReadWholeFile("a.bin"), "new\n");

    // Whether a file is marked for backup is the system's business.
    for (const DWORD attributes : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM})
    {
        const std::wstring name = L"attributes" + std::to_wstring(attributes);
        WriteWholeFile(name, content);
        ASSERT_TRUE(SetFileAttributesW(name.c_str(), attributes));
        EXPECT_TRUE(Write((L"vexo://" + name).c_str(), memory, 4));
        EXPECT_EQ(ReadWholeFile(name), "new\n");
        // The archive mark is masked out, because the system sets it by itself when a file is
        // written.
        EXPECT_EQ(GetFileAttributesW(name.c_str()) & ~FILE_ATTRIBUTE_ARCHIVE, attributes);
    }
    EXPECT_THAT(ListFolder("."), UnorderedElementsAre(std::filesystem::path(longName).string(), "a.bin",
                                                      "attributes2", "attributes6"));
}

TEST_F(Files, AWriteGoesThroughHoweverManyFilesEarlierRunsLeftBehind)
{
    // A game that died between keeping its spare file and moving it leaves that file; nothing removes it.
    const std::string memory = host.Share("new\n");
    std::vector<std::string> leftovers;
    for (int number = 0; number < 1000; ++number)
        leftovers.push_back("~nerovast" + std::to_string(number) + ".tmp");
    for (const std::string& leftover : leftovers)
        WriteWholeFile(leftover, "left");
    // A thousand names are taken, so a search that gives up after a fixed small number of tries
    // would fail here.
    EXPECT_TRUE(Write(L"vexo://a.bin", memory, 4));
    EXPECT_EQ(ReadWholeFile("a.bin"), "new\n");

    // A reader that lets the stored file be deleted makes it step aside under a spare name of its own.
    const std::string older = host.Share("old\n");
    {
        const StandIn::Handle reader(CreateFileW(L"a.bin", GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(reader.get(), INVALID_HANDLE_VALUE);
        EXPECT_TRUE(Write(L"vexo://a.bin", older, 4));
    }
    EXPECT_EQ(ReadWholeFile("a.bin"), "old\n");
    // The files of earlier runs belong to someone else and must be neither overwritten nor
    // removed.
    for (const std::string& leftover : leftovers)
        EXPECT_EQ(ReadWholeFile(leftover), "left");
    // The one extra file is a.bin: the writes have left no spare file of their own.
    EXPECT_THAT(ListFolder("."), SizeIs(leftovers.size() + 1));
}

TEST_F(Files, AWriteThatCannotReplaceTheStoredFileLeavesItAsItWas)
{
    const std::string memory = host.Share("new\n");
    {
        // The holder would see the bytes change under it, and a write in place can fail halfway.
        const StandIn::Handle holder(CreateFileW(L"a.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(holder.get(), INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Write(L"vexo://a.bin", memory, 4));
    }
    EXPECT_THAT(log.TakeProblems(), ElementsAre(HasSubstr("is open in another program")));

    WriteWholeFile("locked", "old");
    // A read-only file is refused too, rather than replaced by way of a rename.
    ASSERT_TRUE(SetFileAttributesW(L"locked", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(Write(L"vexo://locked", memory, 4));
    EXPECT_EQ(ReadWholeFile("locked"), "old");
    // Windows does not delete a read-only file, so the mark comes off again before the test ends.
    SetFileAttributesW(L"locked", FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(ReadWholeFile("a.bin"), content);
    EXPECT_THAT(ListFolder("."), UnorderedElementsAre("a.bin", "locked"));
}

TEST_F(Files, AWriteThatTheDiskCannotHoldLeavesTheStoredFileAsItWas)
{
    const char* const smallDisk = std::getenv("NEROVAST_SMALL_DISK");
    if (!smallDisk)
        GTEST_SKIP()
            << "No small disk to fill: scripts/test.sh mounts one, and names it in NEROVAST_SMALL_DISK, "
               "when it runs as root";

    // Wine shows the root of the Unix file system as drive Z: by default. From here on, relative
    // names lead to the small disk.
    const ScratchFolder disk("Z:" + std::string(smallDisk));
    // The disk is expected to hold the stored 100,000 bytes but not 300,000 more.
    const std::string stored(100'000, 's'), tooLarge(300'000, 'l'), fits(50'000, 'f');
    WriteWholeFile("cookies", stored);
    EXPECT_FALSE(Write(L"vexo://cookies", host.Share(tooLarge), 300'000));
    // A plain comparison keeps a failure from printing a hundred thousand characters.
    EXPECT_TRUE(ReadWholeFile("cookies") == stored);
    // The part that did fit on the disk must be removed again after the failed write.
    EXPECT_THAT(ListFolder("."), ElementsAre("cookies"));

    // After the failure there must be room for a write that fits.
    EXPECT_TRUE(Write(L"vexo://cookies", host.Share(fits), 50'000));
    EXPECT_TRUE(ReadWholeFile("cookies") == fits);
    EXPECT_THAT(ListFolder("."), ElementsAre("cookies"));
}

TEST(UrlParser, SplitsIntoFourPartsOrLeavesThemAlone)
{
    // The expected text lists scheme, path, query and fragment. "-" is a part that the URL lacks,
    // and "?" one that the parser left untouched. After "//" one more slash is dropped, so "////x"
    // keeps one of its own; an empty fragment counts as none. The empty URL parses, with no parts.
    const std::pair<std::wstring, const wchar_t*> urls[] = {
        {L"vexo://ui/index.html?lang=en#top", L"vexo|ui/index.html|lang=en|top|"},
        {L"VEXO:///C:/a.html", L"VEXO|C:/a.html|-|-|"},
        {L"vexo:////x#", L"vexo|/x|-|-|"},
        {L"//host:80/p", L"-|host:80/p|-|-|"},
        {L"", L"-|-|-|-|"},
        {L"vexo:index.html", L"no ?|?|?|?|"},
        {L"C:\\dir\\file", L"no ?|?|?|?|"},
        {std::wstring(1'000'000, L'x'), L"no ?|?|?|?|"},
    };
    for (const auto& [url, expected] : urls)
    {
        // Filled with a marker beforehand, so that a refused URL shows whether the parser wrote to
        // a part.
        std::vector<URLComponent> parts(4, {L"?", 1});
        std::wstring found =
            NerovastGetURLParser()->Parse(url.c_str(), &parts[0], &parts[1], &parts[2], &parts[3]) ? L""
                                                                                                   : L"no ";
        // A part points into the URL's own text and has no terminator, so its length decides where
        // it ends.
        for (const URLComponent& part : parts)
            found.append(part.begin ? std::wstring(part.begin, part.length) : L"-").append(L"|");
        EXPECT_EQ(found, expected);
    }
}

TEST(HeaderNames, AreEmptyOutsideTheTable)
{
    // 23 is the last index with a name. 24 and -1 lie just outside on either side and give an
    // empty string, not null.
    for (const auto& [field, name] :
         {std::pair{0, "Accept"}, {20, "Range"}, {23, "Transfer-Encoding"}, {24, ""}, {-1, ""}})
        EXPECT_STREQ(HTTPHeader::GetHeaderField(HTTPHeader::FieldType(field)), name);
}
