/*
 * Plays the host against the library: Deliver sends a numbered message in, a listener of the game
 * is called, and host.Take gives what went back. Questions and answers pair up by number, such as
 * 25 with 26, 59 with 60 and 81 with 82. A test hangs behaviour on a listener's "on" map under the
 * callback's name, then compares the answers. Take empties what it returns, so leftovers of one
 * step show up in the next check. For a download, 62 reports bytes, 57 hands over memory that 58
 * gives back, 63 reports failure, and 61 says that the game ended it.
 */
#include "support/GameTest.h"
#include "support/System.h"

#include <future>

using namespace Testing;

namespace
{

using Requests = GameTest;

// The type matters: the tests expect std::runtime_error to come out of Deliver unchanged. After a
// comma, as in "Accept(), Raise()", it runs once the call before it has taken effect.
const auto Raise = [] { throw std::runtime_error("raised"); };

/// A certificate error about a certificate with nothing in it.
Wire::Values EmptyCertificateError(uint32_t requestId, uint32_t viewId = 1)
{
    const Wire::Value principal =
        Wire::Join({L"", L"", L"", L"", Wire::Array({}), Wire::Array({}), Wire::Array({}), Wire::Array({})});
    // The message carries two such groups of five numbers, and the same zeros serve for both.
    const Wire::Value group = Wire::Array({0u, 0u, 0u, 0u, 0u});
    // The view's id leads and the request's id comes last; the answer 68 names just the latter.
    return {viewId, L"url", 0, Wire::Array({}), principal, principal, 0u, 0u, group, group, requestId};
}

// Adds two ways to start a download: Begin for one that is granted at once, AskAndEnd for one that
// ends while the game is still being asked.
struct Downloads : GameTest
{
    using End = void (*)(Download&);

    // Leaves the listener's and the host's records empty, so a test's later checks see nothing of
    // the start. Needs grantsDownloads to be on, or the expected grant does not come.
    Download& Begin(uint32_t id)
    {
        Deliver(59, {id, L"name", L"path", 5u, L"extra"});
        contextListener.Take();
        EXPECT_THAT(host.Take(), ElementsAre(Message(60, {id, true})));
        // The listener holds the latest download alone, so a test with two has to keep the
        // reference returned here.
        return *contextListener.download;
    }

    /// Asks the game for download `id`, which `end` ends inside the request; the game then answers, or
    /// raises.
    void AskAndEnd(uint32_t id, End end, bool grants, bool raises)
    {
        // Both this setting and the callback below stay in place after the return; a test that
        // asks again must reset them itself.
        contextListener.grantsDownloads = grants;
        // Copies "end" and "raises", because the callback stays in the map after this function's
        // parameters are gone.
        contextListener.on["OnDownloadRequest"] = [this, end, raises] {
            end(*contextListener.download);
            if (raises)
                Raise();
        };
        const Wire::Values asked = {id, L"name", L"path", 5u, L"extra"};
        if (raises)
            EXPECT_THROW(Deliver(59, asked), std::runtime_error);
        else
            Deliver(59, asked);
    }
};

} // namespace

// Runs a row of edits against the same incoming request. The record that goes back must hold the
// edit, and its last flag tells whether the headers were changed.
TEST_F(Requests, AUrlRequestGoesBackAsTheListenerLeavesIt)
{
    using Edit = void (*)(URLRequest&);
    // Headers travel as a flat list of names and values with the number of pairs beside it: six
    // strings make a count of 3.
    const auto record = [](const Wire::Values& headers, bool changed) {
        return Wire::Join(
            {L"url", "GET", L"second", Wire::Array(headers, headers.size() / 2), true, changed});
    };
    // Cookie appears twice, so that the rows below can tell the first match from the rest.
    const Wire::Values given = {"Accept", "a", "Cookie", "1", "Cookie", "2"};
    const std::pair<Edit, Wire::Value> edits[] = {
        {[](URLRequest& r) {
             EXPECT_EQ(Describe(r.GetHeaders(), r.GetHeadersCount()), "[Accept=a Cookie=1 Cookie=2]");
             // Names match whatever their case, but as a whole: "COOKIE" finds the first Cookie at
             // index 1, while "Cook" finds nothing. A null name gives -1 rather than a crash.
             EXPECT_EQ(std::tuple(r.FindHeader("COOKIE"), r.FindHeader(nullptr), r.HasHeader("Cook")),
                       std::tuple(1, -1, false));
             EXPECT_STREQ(r.GetHeaderValue("accept"), "a");
             // Null values and the removal of a name that is not there are no changes, so the flag
             // must stay false.
             r.SetHeader("Accept", nullptr), r.AddHeader("Accept", nullptr), r.RemoveHeader("none");
         },
         record(given, false)},
        {[](URLRequest& r) { r.SetHeader("accept", "b"), r.AddHeader("ACCEPT", "c"), r.AddHeader("X", "1"); },
         record({"Accept", "b,c", "Cookie", "1", "Cookie", "2", "X", "1"}, true)},
        {[](URLRequest& r) { r.RemoveHeader("cookie"); }, record({"Accept", "a", "Cookie", "2"}, true)},
        {[](URLRequest& r) { r.SetHeaders(r.GetHeaders(), 1); }, record({"Accept", "a"}, true)},
        {[](URLRequest& r) {
             // Removes the headers altogether; GetHeaders then gives null, not a pointer to an
             // empty array.
             r.SetHeaders(nullptr, 0);
             EXPECT_EQ(r.GetHeaders(), nullptr);
             // SetURL gets a string that belongs to the request itself. It has to run before
             // SetSecondaryURL: the URL becomes "second", and the secondary one then moves on to
             // "third".
             r.SetURL(r.GetSecondaryURL()), r.SetSecondaryURL(L"third"), r.SetMethod("PUT"),
                 r.ClearFirstFlag();
         },
         Wire::Join({L"second", "PUT", L"third", Wire::Array({}), false, true})},
    };

    RecordingListener& page = Open();
    for (const auto& [edit, answer] : edits)
    {
        // "page" is captured by reference so that urlRequest is read when the callback runs; at
        // this point the request does not exist yet.
        page.on["OnURLRequest"] = [&, edit = edit] { edit(*page.urlRequest); };
        // The request starts from the same headers in each round, so the edits do not add up.
        Deliver(25, {1u, 8u, record(given, false)});
        EXPECT_THAT(host.Take(), ElementsAre(Message(26, {1u, 8u, answer})));
    }
}

// Three dialogs are open at once; the second is finished first, then the first, and the third is
// still open when the context stops.
TEST_F(Requests, FileDialogsAreFinishedInAnyOrderOrNever)
{
    RecordingListener& page = Open();
    std::vector<FileSelectRequest*> open;
    for (const uint32_t id : {1u, 2u, 3u})
    {
        Deliver(81, {1u, id, 2, L"title", L"folder", Wire::Array({L".png", L".jpg"})});
        // The next delivery replaces page.fileRequest, so the pointers are kept here.
        open.push_back(page.fileRequest);
    }
    EXPECT_EQ(page.Take(), Lines(3, "OnFileSelectRequest(2, title, folder, [.png .jpg])"));

    // "b" goes in before "a" to show that the files go back in the order of adding, not sorted.
    open[0]->AddFile(L"b");
    open[0]->AddFile(L"a");
    // Index 1 is the dialog with id 2. Finished without a file, it still sends an answer, with an
    // empty list.
    open[1]->Finish();
    open[0]->Finish();
    // No 82 goes out for the dialog with id 3: the message 31 of the stop is the last that the
    // host hears.
    Stop();
    EXPECT_THAT(host.Take(), ElementsAre(Message(82, {1u, 2u, Wire::Array({})}),
                                         Message(82, {1u, 1u, Wire::Array({L"b", L"a"})}), Message(31)));
}

// Respond goes through the game's indices in order and takes the first device of a kind; a later
// one of the same kind is skipped with a warning.
TEST_F(Requests, CaptureIsAllowedForOneDeviceOfEachType)
{
    RecordingListener& page = Open();
    // Twelve values make four devices of type, id and name. The warnings below show that type 0
    // counts as audio, and that -3 and 1 both count as video.
    Deliver(70, {1u, 4u, Wire::Array({0, "A", "a", 0, "B", "b", -3, "C", "c", 1, "D", "d"}, 4)});
    // Index 1 takes B for audio, so 0 (A) is skipped. 7 lies past the four devices and is passed
    // over without a warning. 2 takes C for video, so 3 (D) is skipped.
    const unsigned indices[] = {1, 0, 7, 2, 3};
    page.mediaRequest->Respond(indices, 5);
    // Without devices the listener gets null, and a response of null and 0 is still an answer: an
    // empty list.
    Deliver(70, {1u, 5u, Wire::Array({})});
    page.mediaRequest->Respond(nullptr, 0);

    EXPECT_THAT(page.Take(), ElementsAre("OnMediaStreamRequest([0:A:a 0:B:b -3:C:c 1:D:d])",
                                         "OnMediaStreamRequest(null)"));
    EXPECT_THAT(host.Take(), ElementsAre(Message(71, {1u, 4u, Wire::Array({0, "B", "b", -3, "C", "c"}, 2)}),
                                         Message(71, {1u, 5u, Wire::Array({})})));
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre("W Already allowed a device for audio capture. Skipping device with id A",
                            "W Already allowed a device for video capture. Skipping device with id D"));
}

// The response object may be called several times within the callback, and its last call decides.
// Without a callback the certificate is denied.
TEST_F(Requests, ACertificateIsDeniedUnlessAcceptedLast)
{
    const auto principal = [](const wchar_t* name) {
        return Wire::Join({name, L"2", L"3", L"4", Wire::Array({L"a", L"b"}), Wire::Array({}),
                           Wire::Array({L"c"}), Wire::Array({L"d"})});
    };
    // Gives true for exactly one message, an acceptance of request 44. A denial, a second answer
    // or no answer all give false.
    const auto ask = [&] {
        // The groups hold five values but state counts of 0 and 99; the checks of group1[4] and
        // group2[0] below show that the values arrive regardless of the count.
        Deliver(67, {1u, L"url", -200, Wire::Array({Wire::UByte(1), Wire::UByte(255)}), principal(L"subject"),
                     principal(L"issuer"), 6u, 7u, Wire::Array({1u, 2u, 3u, 4u, 5u}, 0),
                     Wire::Array({6u, 7u, 8u, 9u, 10u}, 99), 44u});
        return host.Take() == Messages{Message(68, {44u, true})};
    };

    RecordingListener& page = Open();
    EXPECT_FALSE(ask());
    // Accept followed by Deny must come out as a denial.
    page.on["OnCertificateError"] = [&] {
        page.certificateResponse->Accept(), page.certificateResponse->Deny();
    };
    EXPECT_FALSE(ask());

    page.on["OnCertificateError"] = [&] {
        // The certificate is inspected inside the callback, while the library is still asking.
        const CertificateInfo& info = *page.certificate;
        const CertificatePrincipal& second = info.principal2;
        const wchar_t* texts[] = {info.principal1.text1, second.text1, second.text2, second.text3,
                                  second.text4};
        EXPECT_EQ(Describe(texts, 5), "[subject issuer 2 3 4]");
        // The second list is empty and arrives as null, which Describe prints as "null".
        EXPECT_EQ(Describe(second.list1, second.list1Count) + Describe(second.list2, second.list2Count) +
                      Describe(second.list3, second.list3Count) + Describe(second.list4, second.list4Count),
                  "[a b]null[c][d]");
        // The byte 255 must come through as unsigned.
        EXPECT_THAT(std::vector(info.data, info.data + info.dataSize), ElementsAre(1, 255));
        EXPECT_EQ(std::tuple(info.value1, info.value2, info.group1[4], info.group2[0]),
                  std::tuple(6u, 7u, 5u, 6u));
        page.certificateResponse->Accept();
    };
    EXPECT_TRUE(ask());
    EXPECT_EQ(page.Take(), Lines(3, "OnCertificateError(url, -200)"));
}

// The host waits on each of these questions, so a listener that raises still has it answered: as its call
// left the answer, or as a refusal where the answer is what the call returns. The raise goes on to the game.
TEST_F(Requests, AreAnsweredAsTheCallLeftThemWhenTheListenerRaises)
{
    RecordingListener& page = Open();
    // Download 5 is granted beforehand, so that its completion can be one of the questions below;
    // the grant itself is dropped from the host's record.
    Deliver(59, {5u, L"done", L"", 1u, L""});
    host.Take();
    page.on["OnURLRequest"] = [&] { page.urlRequest->SetMethod("PUT"), Raise(); };
    // The acceptance made before the raise does not count: the table below expects a denial.
    page.on["OnCertificateError"] = [&] { page.certificateResponse->Accept(), Raise(); };
    contextListener.on["OnDownloadRequest"] = Raise;
    contextListener.on["OnDownloadComplete"] = Raise;
    const std::string memory = host.Share("x");

    // The new method goes back with the request, yet its last flag stays false, as no header
    // changed. For a completed download the answer is the memory's name, so the host gets its
    // memory back despite the raise.
    const std::tuple<int32_t, Wire::Values, Message> questions[] = {
        {25,
         {1u, 8u, RequestRecord({"Accept", "a"})},
         Message(26, {1u, 8u,
                      Wire::Join({L"url", "PUT", L"second", Wire::Array({"Accept", "a"}, 1), true, false})})},
        {67, EmptyCertificateError(44u), Message(68, {44u, false})},
        {59, {3u, L"name", L"path", 5u, L"extra"}, Message(60, {3u, false})},
        {57, {5u, memory, 1u}, Message(58, {memory})},
    };
    for (const auto& [id, arguments, answer] : questions)
    {
        EXPECT_THROW(Deliver(id, arguments), std::runtime_error) << id;
        EXPECT_THAT(host.Take(), ElementsAre(answer)) << id;
    }

    // The refused download is gone: its id is free, and the game is asked again.
    contextListener.on.clear();
    // Were download 3 still registered, this would be refused as a second one under its id.
    Deliver(59, {3u, L"again", L"", 0u, L""});
    EXPECT_THAT(host.Take(), ElementsAre(Message(60, {3u, true})));
    contextListener.download->Destroy();
    EXPECT_THAT(host.Take(), ElementsAre(Message(61, {3u})));
    // Download callbacks go to the context's listener, so the page has heard just its own two
    // questions.
    EXPECT_THAT(page.Take(), ElementsAre("OnURLRequest(url)", "OnCertificateError(url, 0)"));
}

// Each is a request of its own, answered by its own answer in the order in which the game answers.
TEST_F(Requests, DialogsAndCapturesRepeatedUnderOneIdAreEachAnsweredOnTheirOwn)
{
    RecordingListener& page = Open();
    Deliver(81, {1u, 7u, 0, L"first", L"", Wire::Array({})});
    // Keeps the first dialog, since the second one replaces page.fileRequest under the very same
    // id.
    FileSelectRequest* firstDialog = page.fileRequest;
    Deliver(81, {1u, 7u, 0, L"second", L"", Wire::Array({})});
    Deliver(70, {1u, 7u, Wire::Array({0, "A", "a"}, 1)});
    MediaStreamRequest* firstCapture = page.mediaRequest;
    Deliver(70, {1u, 7u, Wire::Array({0, "B", "b"}, 1)});

    // The later dialog is answered first. As both answers carry id 7, the file names "b" and "a"
    // tell which is which.
    page.fileRequest->AddFile(L"b");
    page.fileRequest->Finish();
    firstDialog->AddFile(L"a");
    firstDialog->Finish();
    const unsigned first = 0;
    page.mediaRequest->Respond(&first, 1);
    firstCapture->Respond(nullptr, 0);
    EXPECT_THAT(host.Take(), ElementsAre(Message(82, {1u, 7u, Wire::Array({L"b"})}),
                                         Message(82, {1u, 7u, Wire::Array({L"a"})}),
                                         Message(71, {1u, 7u, Wire::Array({0, "B", "b"}, 1)}),
                                         Message(71, {1u, 7u, Wire::Array({})})));
}

// The page that asked is gone by the time the answer is due, and the host has heard so; it still gets the
// answer it waits on, and the raise goes on.
TEST_F(Requests, AreAnsweredWhenTheListenerClosesThePageAndRaises)
{
    // Destroys the view from within its own callback, so the library must not reach for the page
    // once the call is over.
    const auto closeAndRaise = [](RecordingListener& page) {
        return [&page] { page.view->Destroy(), Raise(); };
    };
    for (const int32_t question : {25, 67})
    {
        RecordingListener& page = Open();
        // Read up front, because the view is gone when the expected answers are built.
        const uint32_t viewId = page.view->GetId();
        page.on["OnURLRequest"] = page.on["OnCertificateError"] = closeAndRaise(page);
        const bool isURL = question == 25;
        EXPECT_THROW(Deliver(question, isURL ? Wire::Values{viewId, 8u, RequestRecord()}
                                             : EmptyCertificateError(44u, viewId)),
                     std::runtime_error);
        // The URL request goes back as it came, for the listener did not edit it; the certificate
        // is denied.
        const Message answer = isURL ? Message(26, {viewId, 8u, RequestRecord()}) : Message(68, {44u, false});
        // The host first hears that the view is closed, and then still gets its answer.
        EXPECT_THAT(host.Take(), ElementsAre(Message(1, {viewId}), answer)) << question;
        EXPECT_EQ(page.Take().back(), "Release");
    }
}

// A game may wait in its answer for its render thread, which meanwhile answers another page's surfaces. That
// thread must not wait in turn; the question is answered, and so is the resize.
TEST_F(Requests, AnAnswerFromAnotherThreadDuringAQuestionNeverWaits)
{
    RecordingListener &asked = Open(), &resized = Open();
    // The resize stays unanswered until the test calls Answer itself, here from another thread.
    resized.answersAtOnce = false;
    const auto answerElsewhereAndRaise = [&] {
        auto render = std::async(std::launch::async, [&] { resized.Answer(), resized.Answer(); });
        // A bounded wait turns a blocked thread into a failed expectation. The future comes from
        // std::async, so its destructor still waits for the thread when the raise unwinds.
        EXPECT_EQ(render.wait_for(std::chrono::milliseconds(DeadlineMs)), std::future_status::ready);
        Raise();
    };
    for (const char* callback : {"OnURLRequest", "OnCertificateError", "OnNewViewRequest"})
        asked.on[callback] = answerElsewhereAndRaise;
    contextListener.on["OnDownloadRequest"] = answerElsewhereAndRaise;

    const std::tuple<int32_t, Wire::Values, int32_t> questions[] = {
        {25, {1u, 8u, RequestRecord()}, 26},
        {67, EmptyCertificateError(44u), 68},
        {59, {3u, L"name", L"path", 5u, L"extra"}, 60},
        {79, {1u, L"", L"popup"}, 80},
    };
    // Counts up each round, 11 to 14, so that each resize asks for a size that the view does not
    // have yet.
    uint32_t width = 10;
    for (const auto& [question, arguments, answer] : questions)
    {
        resized.view->Resize(++width, 5);
        EXPECT_THROW(Deliver(question, arguments), std::runtime_error) << question;
        Sync();
        // The answer to the question and the resize's 8 come from different threads, so their
        // order is open.
        EXPECT_THAT(host.Take(), UnorderedElementsAre(Field(&Message::id, answer), Field(&Message::id, 8)))
            << question;
        EXPECT_EQ(resized.view->GetWidth(), width);
    }
}

// Follows one download from the grant to its completion, and destroys it inside the last callback.
TEST_F(Downloads, AGrantedOneReportsProgressAndDeliversItsBytes)
{
    Deliver(59, {3u, L"name", L"path", 5u, L"extra"});
    Download& download = *contextListener.download;
    Deliver(62, {3u, 2u});
    EXPECT_EQ(download.GetBytesReceived(), 2u);

    const std::string memory = host.Share("hello");
    contextListener.on["OnDownloadComplete"] = [&] {
        // A complete download can no longer be cancelled, and Cancel says so with false.
        EXPECT_TRUE(download.IsComplete() && !download.Cancel());
        download.Destroy();
    };
    Deliver(57, {3u, memory, 5u});
    EXPECT_THAT(contextListener.Take(),
                ElementsAre("OnDownloadRequest(3, name, path, 5, extra)", "OnDownloadComplete(3, hello)"));
    // No 61 follows the Destroy: the host is not told of the end of a download that it has
    // completed itself.
    EXPECT_THAT(host.Take(), ElementsAre(Message(60, {3u, true}), Message(58, {memory})));
    EXPECT_FALSE(MemoryExists(memory));
}

// Covers three ways out: 1 is cancelled but kept, 2 is destroyed and 3 is refused. What the host
// says of them later must not reach the listener.
TEST_F(Downloads, ARefusedOrCancelledOneHearsNoMoreButItsMemoryGoesBack)
{
    Download& cancelled = Begin(1);
    Begin(2).Destroy();
    EXPECT_TRUE(cancelled.Cancel());
    EXPECT_FALSE(cancelled.Cancel());
    contextListener.grantsDownloads = false;
    Deliver(59, {3u, L"", L"", 0u, L""});
    contextListener.Take();
    EXPECT_THAT(host.Take(), ElementsAre(Message(61, {2u}), Message(61, {1u}), Message(60, {3u, false})));

    for (const uint32_t id : {1u, 2u, 3u})
    {
        Deliver(62, {id, 4u});
        // Nothing is shared under this name; it must go back to the host without being opened.
        Deliver(57, {id, "memory", 4u});
        Deliver(63, {id});
    }
    EXPECT_THAT(contextListener.Take(), IsEmpty());
    EXPECT_EQ(host.Take(), Messages(3, Message(58, {"memory"})));
    // The report of 4 bytes came after the cancel and leaves the count at 0.
    EXPECT_TRUE(cancelled.IsCancelled() && !cancelled.IsComplete() && !cancelled.IsFailed() &&
                cancelled.GetBytesReceived() == 0);
}

// The refusal concerns the newcomer alone: the first download keeps its name and its id, and can
// still complete.
TEST_F(Downloads, ASecondOneUnderAnIdIsRefusedAndTheFirstGoesOn)
{
    Download& first = Begin(1);
    Deliver(59, {1u, L"other", L"", 0u, L""});
    EXPECT_THAT(host.Take(), ElementsAre(Message(60, {1u, false})));
    EXPECT_THAT(log.TakeProblems(), SizeIs(1));

    Deliver(57, {1u, "", 0u});
    EXPECT_THAT(contextListener.Take(), ElementsAre("OnDownloadComplete(1, )"));
    EXPECT_STREQ(first.GetName(), L"name");
}

// Neither case yields bytes: "missing" cannot be opened, and the memory of one byte cannot be
// mapped for the 1,000,000 that the host claims.
TEST_F(Downloads, OneWhoseBytesCannotBeHadFails)
{
    const std::string small = host.Share("x");
    uint32_t id = 0;
    for (const auto& [memory, error] :
         {std::pair<std::string, std::string>{"missing", "open"}, {small, "map"}})
    {
        Download& download = Begin(++id);
        Deliver(57, {id, memory, 1'000'000u});
        // The host reports a failure on top of the one that the library has found; the listener
        // must hear of it once.
        Deliver(63, {id});
        EXPECT_TRUE(download.IsFailed() && !download.IsComplete());
        EXPECT_THAT(contextListener.Take(), ElementsAre("OnDownloadFailed(" + std::to_string(id) + ", 1)"));
        EXPECT_THAT(host.Take(), ElementsAre(Message(58, {memory})));
        EXPECT_THAT(log.TakeProblems(), ElementsAre(_, "E Unable to " + error + " download shared memory " +
                                                           memory + " for file path"));
    }

    // The host's own report is enough to fail a download, without a handover of memory before it.
    Begin(9);
    Deliver(63, {9u});
    EXPECT_THAT(contextListener.Take(), ElementsAre("OnDownloadFailed(9, 1)"));
}

// The host acts on its messages in order, so its last word on a download that the game ends inside the
// request is not a grant. One that the game does not keep is gone once the request is done with it, and
// leaves its id free.
TEST_F(Downloads, EndedInsideItsRequestIsNotLeftGranted)
{
    const End cancel = [](Download& download) { EXPECT_TRUE(download.Cancel()); };
    const End destroy = [](Download& download) { download.Destroy(); };
    const End nothing = [](Download&) {};
    const struct
    {
        End end;
        bool grants;
        bool raises;
        bool isGranted; ///< The host hears 60 true and then 61, or else 60 false alone.
        // The game still has the cancelled download, which occupies its id until it is destroyed.
        bool isKept;
    } games[] = {
        {cancel, true, false, true, true},   {cancel, false, false, false, false},
        {destroy, true, false, true, false}, {destroy, false, false, false, false},
        {cancel, true, true, false, false},  {destroy, true, true, false, false},
        {nothing, true, true, false, false},
    };

    uint32_t id = 0;
    for (const auto& [end, grants, raises, isGranted, isKept] : games)
    {
        AskAndEnd(++id, end, grants, raises);
        // A grant that is not followed by a raise goes out as 60 true and is taken back by 61; in
        // the other rows the host just hears the refusal.
        const Messages answer = isGranted ? Messages{Message(60, {id, true}), Message(61, {id})}
                                          : Messages{Message(60, {id, false})};
        EXPECT_EQ(host.Take(), answer) << id;
        // Used for the kept row alone; in the others the download behind this pointer is gone.
        Download* const first = contextListener.download;
        contextListener.Take();

        contextListener.on.clear();
        contextListener.grantsDownloads = true;
        // The same id again shows whether it is free: it is refused if the first download is kept,
        // and granted otherwise.
        Deliver(59, {id, L"again", L"", 0u, L""});
        if (isKept)
        {
            EXPECT_THAT(log.TakeProblems(),
                        ElementsAre("W Refusing a second download with id " + std::to_string(id)));
            EXPECT_THAT(host.Take(), ElementsAre(Message(60, {id, false})));
            EXPECT_TRUE(first->IsCancelled());
            first->Destroy();
            // The 61 went out when the download was cancelled, so destroying it sends nothing
            // more.
            EXPECT_THAT(host.Take(), IsEmpty());
        }
        else
        {
            EXPECT_THAT(contextListener.Take(),
                        ElementsAre(StartsWith("OnDownloadRequest(" + std::to_string(id))));
            EXPECT_THAT(host.Take(), ElementsAre(Message(60, {id, true})));
            contextListener.download->Destroy();
            EXPECT_THAT(host.Take(), ElementsAre(Message(61, {id})));
        }
        EXPECT_THAT(log.TakeProblems(), IsEmpty()) << id;
    }
}

// Whatever the host says later of a download that the game ended inside its request reaches nobody, and the
// host still gets its memory back.
TEST_F(Downloads, EndedInsideItsRequestHearsNothingMoreOfTheHost)
{
    const End cancel = [](Download& download) { EXPECT_TRUE(download.Cancel()); };
    const End cancelAndDestroy = [](Download& download) { download.Cancel(), download.Destroy(); };
    const End destroy = [](Download& download) { download.Destroy(); };
    const struct
    {
        End end;
        bool grants;
        bool raises;
    } games[] = {
        {cancel, true, false},
        {cancelAndDestroy, true, false},
        {destroy, false, false},
        {cancel, true, true},
    };

    uint32_t id = 0;
    for (const auto& [end, grants, raises] : games)
    {
        AskAndEnd(++id, end, grants, raises);
        // Just the first row leaves a download that the game may still touch: it was cancelled,
        // granted and did not raise. Elsewhere the pointer must not be used.
        Download* const kept = end == cancel && grants && !raises ? contextListener.download : nullptr;
        contextListener.on.clear();
        contextListener.Take();
        host.Take();

        const std::string memory = host.Share("bytes");
        Deliver(62, {id, 4u});
        Deliver(57, {id, memory, 5u});
        Deliver(63, {id});
        EXPECT_THAT(host.Take(), ElementsAre(Message(58, {memory}))) << id;
        EXPECT_THAT(contextListener.Take(), IsEmpty()) << id;
        if (kept)
        {
            // The late messages leave the download's state alone: no bytes counted, neither
            // complete nor failed.
            EXPECT_EQ(std::tuple(kept->GetBytesReceived(), kept->IsComplete(), kept->IsFailed()),
                      std::tuple(0u, false, false));
            kept->Destroy();
            EXPECT_THAT(host.Take(), IsEmpty());
        }
        EXPECT_THAT(log.TakeProblems(), IsEmpty()) << id;
    }
}
