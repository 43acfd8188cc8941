#include "support/GameTest.h"

using namespace Testing;

namespace
{

using Requests = GameTest;

struct Downloads : GameTest
{
    Download& Begin(uint32_t id)
    {
        Deliver(59, {id, L"name", L"path", 5u, L"extra"});
        contextListener.Take();
        EXPECT_THAT(host.Take(), ElementsAre(Message(60, {id, true})));
        return *contextListener.download;
    }
};

} // namespace

TEST_F(Requests, AUrlRequestGoesBackAsTheListenerLeavesIt)
{
    using Edit = void (*)(URLRequest&);
    const auto record = [](const Wire::Values& headers, bool changed) {
        return Wire::Join(
            {L"url", "GET", L"second", Wire::Array(headers, headers.size() / 2), true, changed});
    };
    const Wire::Values given = {"Accept", "a", "Cookie", "1", "Cookie", "2"};
    const std::pair<Edit, Wire::Value> edits[] = {
        {[](URLRequest& r) {
             EXPECT_EQ(Describe(r.GetHeaders(), r.GetHeadersCount()), "[Accept=a Cookie=1 Cookie=2]");
             EXPECT_EQ(std::tuple(r.FindHeader("COOKIE"), r.FindHeader(nullptr), r.HasHeader("Cook")),
                       std::tuple(1, -1, false));
             EXPECT_STREQ(r.GetHeaderValue("accept"), "a");
             r.SetHeader("Accept", nullptr), r.AddHeader("Accept", nullptr), r.RemoveHeader("none");
         },
         record(given, false)},
        {[](URLRequest& r) { r.SetHeader("accept", "b"), r.AddHeader("ACCEPT", "c"), r.AddHeader("X", "1"); },
         record({"Accept", "b,c", "Cookie", "1", "Cookie", "2", "X", "1"}, true)},
        {[](URLRequest& r) { r.RemoveHeader("cookie"); }, record({"Accept", "a", "Cookie", "2"}, true)},
        {[](URLRequest& r) { r.SetHeaders(r.GetHeaders(), 1); }, record({"Accept", "a"}, true)},
        {[](URLRequest& r) {
             r.SetHeaders(nullptr, 0);
             EXPECT_EQ(r.GetHeaders(), nullptr);
             r.SetURL(r.GetSecondaryURL()), r.SetSecondaryURL(L"third"), r.SetMethod("PUT"),
                 r.ClearFirstFlag();
         },
         Wire::Join({L"second", "PUT", L"third", Wire::Array({}), false, true})},
    };

    RecordingListener& page = Open();
    for (const auto& [edit, answer] : edits)
    {
        page.on["OnURLRequest"] = [&, edit = edit] { edit(*page.urlRequest); };
        Deliver(25, {1u, 8u, record(given, false)});
        EXPECT_THAT(host.Take(), ElementsAre(Message(26, {1u, 8u, answer})));
    }
}

TEST_F(Requests, FileDialogsAreFinishedInAnyOrderOrNever)
{
    RecordingListener& page = Open();
    std::vector<FileSelectRequest*> open;
    for (const uint32_t id : {1u, 2u, 3u})
    {
        Deliver(81, {1u, id, 2, L"title", L"folder", Wire::Array({L".png", L".jpg"})});
        open.push_back(page.fileRequest);
    }
    EXPECT_EQ(page.Take(), Lines(3, "OnFileSelectRequest(2, title, folder, [.png .jpg])"));

    open[0]->AddFile(L"b");
    open[0]->AddFile(L"a");
    open[1]->Finish();
    open[0]->Finish();
    Stop();
    EXPECT_THAT(host.Take(), ElementsAre(Message(82, {1u, 2u, Wire::Array({})}),
                                         Message(82, {1u, 1u, Wire::Array({L"b", L"a"})}), Message(31)));
}

TEST_F(Requests, CaptureIsAllowedForOneDeviceOfEachType)
{
    RecordingListener& page = Open();
    Deliver(70, {1u, 4u, Wire::Array({0, "A", "a", 0, "B", "b", -3, "C", "c", 1, "D", "d"}, 4)});
    const unsigned indices[] = {1, 0, 7, 2, 3};
    page.mediaRequest->Respond(indices, 5);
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

TEST_F(Requests, ACertificateIsDeniedUnlessAcceptedLast)
{
    const auto principal = [](const wchar_t* name) {
        return Wire::Join({name, L"2", L"3", L"4", Wire::Array({L"a", L"b"}), Wire::Array({}),
                           Wire::Array({L"c"}), Wire::Array({L"d"})});
    };
    const auto ask = [&] {
        Deliver(67, {1u, L"url", -200, Wire::Array({Wire::UByte(1), Wire::UByte(255)}), principal(L"subject"),
                     principal(L"issuer"), 6u, 7u, Wire::Array({1u, 2u, 3u, 4u, 5u}, 0),
                     Wire::Array({6u, 7u, 8u, 9u, 10u}, 99), 44u});
        return host.Take() == Messages{Message(68, {44u, true})};
    };

    RecordingListener& page = Open();
    EXPECT_FALSE(ask());
    page.on["OnCertificateError"] = [&] {
        page.certificateResponse->Accept(), page.certificateResponse->Deny();
    };
    EXPECT_FALSE(ask());

    page.on["OnCertificateError"] = [&] {
        const CertificateInfo& info = *page.certificate;
        const CertificatePrincipal& second = info.principal2;
        const wchar_t* texts[] = {info.principal1.text1, second.text1, second.text2, second.text3,
                                  second.text4};
        EXPECT_EQ(Describe(texts, 5), "[subject issuer 2 3 4]");
        EXPECT_EQ(Describe(second.list1, second.list1Count) + Describe(second.list2, second.list2Count) +
                      Describe(second.list3, second.list3Count) + Describe(second.list4, second.list4Count),
                  "[a b]null[c][d]");
        EXPECT_THAT(std::vector(info.data, info.data + info.dataSize), ElementsAre(1, 255));
        EXPECT_EQ(std::tuple(info.value1, info.value2, info.group1[4], info.group2[0]),
                  std::tuple(6u, 7u, 5u, 6u));
        page.certificateResponse->Accept();
    };
    EXPECT_TRUE(ask());
    EXPECT_EQ(page.Take(), Lines(3, "OnCertificateError(url, -200)"));
}

TEST_F(Downloads, AGrantedOneReportsProgressAndDeliversItsBytes)
{
    Deliver(59, {3u, L"name", L"path", 5u, L"extra"});
    Download& download = *contextListener.download;
    Deliver(62, {3u, 2u});
    EXPECT_EQ(download.GetBytesReceived(), 2u);

    const std::string memory = host.Share("hello");
    contextListener.on["OnDownloadComplete"] = [&] {
        EXPECT_TRUE(download.IsComplete() && !download.Cancel());
        download.Destroy();
    };
    Deliver(57, {3u, memory, 5u});
    EXPECT_THAT(contextListener.Take(),
                ElementsAre("OnDownloadRequest(3, name, path, 5, extra)", "OnDownloadComplete(3, hello)"));
    EXPECT_THAT(host.Take(), ElementsAre(Message(60, {3u, true}), Message(58, {memory})));
    EXPECT_FALSE(MemoryExists(memory));
}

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
        Deliver(57, {id, "memory", 4u});
        Deliver(63, {id});
    }
    EXPECT_THAT(contextListener.Take(), IsEmpty());
    EXPECT_EQ(host.Take(), Messages(3, Message(58, {"memory"})));
    EXPECT_TRUE(cancelled.IsCancelled() && !cancelled.IsComplete() && !cancelled.IsFailed() &&
                cancelled.GetBytesReceived() == 0);
}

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

TEST_F(Downloads, OneWhoseBytesCannotBeHadFails)
{
    const std::string small = host.Share("x");
    uint32_t id = 0;
    for (const auto& [memory, error] :
         {std::pair<std::string, std::string>{"missing", "open"}, {small, "map"}})
    {
        Download& download = Begin(++id);
        Deliver(57, {id, memory, 1'000'000u});
        Deliver(63, {id});
        EXPECT_TRUE(download.IsFailed() && !download.IsComplete());
        EXPECT_THAT(contextListener.Take(), ElementsAre("OnDownloadFailed(" + std::to_string(id) + ", 1)"));
        EXPECT_THAT(host.Take(), ElementsAre(Message(58, {memory})));
        EXPECT_THAT(log.TakeProblems(), ElementsAre(_, "E Unable to " + error + " download shared memory " +
                                                           memory + " for file path"));
    }

    Begin(9);
    Deliver(63, {9u});
    EXPECT_THAT(contextListener.Take(), ElementsAre("OnDownloadFailed(9, 1)"));
}
