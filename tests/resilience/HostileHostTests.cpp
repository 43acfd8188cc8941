#include "resilience/Resilience.h"
#include "support/Script.h"

#include <chrono>
#include <random>

using namespace Testing;

namespace
{

/// Takes the host's place as the writer of its queue, and puts every frame at the very end of a segment.
/// Mappings start at multiples of 64 KiB, so behind a segment of this size lies a page of nothing. A sound
/// host begins a segment at its start, so a message that no handler takes fills the segment up to the frame.
class CliffEdgeQueue
{
public:
    explicit CliffEdgeQueue(const std::string& name) : m_header(StandIn::Memory::Open(name))
    {
        m_segments[0] = StandIn::Memory::Open(name + "_0");
        for (const size_t index : {1, 2})
        {
            const std::string segmentName = name + "_" + std::to_string(index);
            m_segments[index] = StandIn::Memory::Create(segmentName, SegmentSize);
            *m_segments[index].At<uint32_t>() = SegmentSize;
            m_header.Write(68 + 48 * index, segmentName);
        }
        *m_header.At<uint32_t>(64) = 3;
    }

    /// The previous frame must have been consumed.
    void Push(const std::string& frame)
    {
        const uint32_t segment = m_header.At<uint32_t>(24)[0] == 1 ? 2u : 1u;
        const auto size = static_cast<uint32_t>(20 + frame.size());
        Place(segment, 0, SegmentSize - 8 - size, Message(FillerId, {}).Encode());
        Place(segment, SegmentSize - 8 - size, size, frame);
    }

    /// Lays the frames out in two runs, through the two segments that the last frame pushed does not lie in,
    /// and ends them with a tail that they never reach: the link of the last frame leads back to frame `back`
    /// of the first run, or to the last frame pushed.
    void PushCircle(const std::vector<std::string>& frames, size_t firstRun, bool swapRuns,
                    std::optional<size_t> back)
    {
        uint32_t* tail = m_header.At<uint32_t>(24);
        const std::array<uint32_t, 2> pushed = {tail[0], tail[1]};
        std::vector<uint32_t> runs;
        for (const uint32_t segment : {0, 1, 2})
            if (segment != pushed[0])
                runs.push_back(segment);
        if (swapRuns)
            std::swap(runs[0], runs[1]);

        // The library's first node in segment 0 has been consumed when a run goes there.
        uint32_t ends[3] = {0, 0, 0};
        std::vector<std::array<uint32_t, 2>> placed;
        for (size_t i = 0; i <= frames.size(); ++i)
        {
            const std::string& frame = frames[std::min(i, frames.size() - 1)];
            const uint32_t segment = runs[i < firstRun ? 0 : 1];
            const auto size = static_cast<uint32_t>(20 + frame.size());
            const uint32_t node[] = {size, segment, ends[segment], 1024, 0};
            Count(segment);
            m_segments[segment].Write(8 + node[2],
                                      std::string(reinterpret_cast<const char*>(node), 20) + frame);
            std::memcpy(m_segments[tail[0]].At<char>(8 + tail[1] + 12), node + 1, 8);
            std::memcpy(tail, node + 1, 8);
            ends[segment] += size;
            placed.push_back({segment, node[2]});
        }

        const std::array<uint32_t, 2>& last = placed[frames.size() - 1];
        const std::array<uint32_t, 2>& target = back ? placed[*back] : pushed;
        std::memcpy(m_segments[last[0]].At<char>(8 + last[1] + 12), target.data(), 8);
    }

private:
    static constexpr uint32_t SegmentSize = 0x41000;
    static constexpr int32_t FillerId = 0x7FFF0000;

    /// A node of `size` bytes behind the tail, whose data begins with `data`, becomes the tail.
    void Place(uint32_t segment, uint32_t offset, uint32_t size, const std::string& data)
    {
        uint32_t* tail = m_header.At<uint32_t>(24);
        const uint32_t node[] = {size, segment, offset, 1024, 0};
        Count(segment);
        m_segments[segment].Write(8 + offset, std::string(reinterpret_cast<const char*>(node), 20) + data);
        std::memcpy(m_segments[tail[0]].At<char>(8 + tail[1] + 12), node + 1, 8);
        std::memcpy(tail, node + 1, 8);
    }

    /// A node is counted in its segment before it is linked, as a sound host does.
    void Count(uint32_t segment) { InterlockedIncrement(m_segments[segment].At<LONG>(4)); }

    StandIn::Memory m_header;
    StandIn::Memory m_segments[3];
};

class Vandal
{
public:
    size_t Below(size_t limit) { return m_random() % limit; }

    std::string Damage(Message message)
    {
        // Mostly the arguments, in a frame that stays sound: a broken frame never gets as far as a handler.
        for (size_t blows = Below(4); blows > 0; --blows)
            Strike(message.arguments);
        std::string frame = message.Encode();
        if (Below(10) == 0)
            Strike(frame);
        return frame;
    }

    Wire::Value MakeTower()
    {
        Wire::Value tower;
        for (size_t level = size_t{1} << Below(12); level > 0; --level)
            tower.bytes += Wire::Words({6 + Below(50) / 49, 24 * level - 8, 1}).bytes;
        return tower;
    }

private:
    void Strike(std::string& bytes)
    {
        static constexpr uint64_t Boundaries[] = {0,          1,          7,          15,         16,
                                                  24,         1024,       0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                                  1ull << 32, 1ull << 61, 1ull << 63, ~0ull - 15, ~0ull - 7,
                                                  ~0ull - 1,  ~0ull};
        const auto anyWord = [&] { return 8 * Below(bytes.size() / 8); };
        if (bytes.size() < 8)
            return;

        const size_t at = anyWord();
        const uint64_t old = Wire::Reader(bytes.substr(at, 8)).Word();
        const auto put = [&](uint64_t word) { bytes.replace(at, 8, Wire::Words({word}).bytes); };
        switch (Below(8))
        {
        case 0:
            return bytes.resize(Below(2) ? at : at + Below(8));
        case 1:
            return void(put(Below(13)));
        case 2:
            return void(put(old + Below(17) - 8));
        case 3:
            return void(bytes.insert(at, bytes.substr(anyWord(), 16)));
        case 4:
            return void(bytes.insert(at, MakeTower().bytes));
        default:
            return void(put(Boundaries[Below(std::size(Boundaries))]));
        }
    }

    std::mt19937 m_random{GetSeed()};
};

/// Reads all of a value, the way a game's templates would. Games stop at the depth of their own types.
void ReadThroughBinder(Binder& binder, int depth)
{
    const ValueType type = binder.GetReadValueType();
    if (type == ValueType::Array && depth > 0)
    {
        for (size_t i = 0, count = binder.BeginReadArray(); i < count; ++i)
        {
            binder.ReadArrayElement(i);
            ReadThroughBinder(binder, depth - 1);
        }
        binder.EndReadArray();
    }
    else if (type == ValueType::Object && depth > 0)
    {
        for (size_t count = binder.BeginReadMap(); count > 0; --count)
        {
            binder.ReadMapEntry();
            ReadThroughBinder(binder, depth - 1);
            ReadThroughBinder(binder, depth - 1);
        }
        binder.EndReadMap();
    }
    else
    {
        int number = 0;
        binder.Read(number);
    }
}

/// Tries every getter, whatever the type.
void ReadThroughValues(const Value& value, int depth)
{
    char text[4096];
    value.ToString(text, sizeof(text));
    value.ToNumber();
    if (depth == 0)
        return;

    const Array array = value.ToArray();
    for (size_t i = 0; i < array.GetSize(); ++i)
        ReadThroughValues(array[i], depth - 1);
    const Object object = value.ToObject();
    for (auto member = object.begin(); member != object.end(); ++member)
        ReadThroughValues(*member, 0);
    ReadThroughValues(object["x"], 0);
}

void ReadEverything(ArgumentsBinder& call)
{
    Point point;
    Transfer(call.GetArgument(0), &point, Direction::Read);
    for (size_t i = 0; i < call.GetArguments()->GetSize(); ++i)
    {
        ReadThroughBinder(*call.GetArgument(static_cast<int>(i)), 4);
        ReadThroughValues((*call.GetArguments())[i], 4);
    }
    call.SendVoidResult();
}

struct HostileHost : GameTest
{
    /// One valid frame of every host message.
    Messages MakeValidMessages(uint32_t view)
    {
        const Wire::Value texts = Wire::Array({L"a", L"bc"}), bytes = Wire::Array({"a", "bc"});
        const Wire::Value principal = Wire::Join({L"a", L"b", L"c", L"d", texts, texts, texts, texts});
        const Wire::Value five = Wire::Array({1u, 2u, 3u, 4u, 5u}),
                          request = RequestRecord({"Range", "bytes=1-2"});
        const Wire::Value script =
            Wire::Array({Wire::Object({"__Type", "Point", "x", 1, "y", 2.5}), Wire::Array({1u, bytes}),
                         vandal.Below(8) ? Wire::Byte(1) : vandal.MakeTower(), "text"});
        return {
            {15, {uint32_t(lastCreation), lastCreation, eventName, eventName, eventName, eventName}},
            {16, {lastCreation, 1, "text"}},
            {17, {view, 1, L"url", true, 200, bytes, bytes}},
            {18, {view, 1, L"url", true, "text"}},
            {19, {view}},
            {20, {view}},
            {21, {view, L"path"}},
            {22, {view, 1}},
            {23, {view, 1, "text"}},
            {24, {view, 1, L"a", L"b", 2}},
            {25, {view, 1u, request}},
            {28, {view, 1u, 1u, 1u, 2u, 2u, memory}},
            {29, {view, 1u}},
            {32, {2, "text"}},
            {33, {1, "text"}},
            {34, {view, Wire::Packed({"f", 1u, script})}},
            {35, {view, Wire::Packed({"f", script})}},
            {38, {view, 1, L"url", true}},
            {39, {view, 1, L"url", false}},
            {40},
            {43, {1u, L"vexo://file", resourceMemory, request}},
            {44, {1u}},
            {45, {1u, L"vexo://file", 16u, memory}},
            {48, {view, L"a", L"b", L"c", 1}},
            {50, {view, true, L"a", 1u, L"b", L"c"}},
            {55, {view, texts, texts}},
            {56, {view}},
            {57, {1u, memory, 16u}},
            {59, {1u, L"name", L"path", 16u, L"extra"}},
            {62, {1u, 8u}},
            {63, {1u}},
            {66, {true, 1u, 2u, Wire::Array({3u, 4u}, 1), true, true, true, "a", "b", "c", "d"}},
            {67,
             {view, L"url", 1, Wire::Array({Wire::UByte(1)}), principal, principal, 1u, 2u, five, five, 1u}},
            {69, {bytes}},
            {70, {view, 1u, Wire::Array({0, "a", "b", 1, "c", "d"}, 2)}},
            {76, {view, 1, true}},
            {77, {view, 1u, 2u, 3u, 4u}},
            {78, {view}},
            {79, {view, L"a", L"b"}},
            {81, {view, 1u, 1, L"title", L"folder", texts}},
            {83, {view, 1, 2, 3, 4}},
            {84, {view, 1}},
            {85, {view, 1}},
            {86, {view, 1}},
            {92, {true}},
            {98},
            {99, {1u}}};
    }

    RecordingListener& OpenVictim(bool usesSharedMemory)
    {
        RecordingListener& page =
            Open({.Width = 4, .Height = 3, .UsesSharedMemory = usesSharedMemory, .IsTransparent = true},
                 ListenerType::Browser);
        page.on["OnBindingsCleared"] = [&page] {
            page.view->RemoveAllHandlersOf(nullptr);
            page.view->RegisterCallHandler("f", new Handler(ReadEverything));
            page.view->RegisterEventHandler("f", new Handler(ReadEverything));
        };
        page.on["OnBindingsCleared"]();
        page.on["OnFileSelectRequest"] = [&page] { page.fileRequest->Finish(); };
        page.on["OnMediaStreamRequest"] = [&page] {
            page.mediaRequest->Respond(std::array{0u, 1u}.data(), 2);
        };
        return page;
    }

    /// What a game does between attacks: draws, tidies up, and asks for more.
    void Recover()
    {
        for (Download* download : std::exchange(downloads, {}))
            download->Destroy();
        RequestContextInfo(context, [](const ContextInfo*) {});

        for (RecordingListener& page : listeners)
        {
            if (page.type == ListenerType::Browser)
                Show(page);
            else if (page.view && !page.IsReleased())
                page.view->Destroy();
            callbacks += page.Take().size();
        }
        listeners.remove_if([](const RecordingListener& page) { return page.IsReleased(); });
        const ViewOptions options = SmallView(&ViewOptions::IsOnDemand);
        context->CreateView(&options, L"", &AddListener());
        ++lastCreation;

        callbacks += contextListener.Take().size();
        reports += log.TakeProblems().size();
        log.TakeAssertions();
        host.Take();
    }

    ScratchFolder scratch;
    Vandal vandal;
    const std::string eventName = UniqueName(), memory = UniqueName(), resourceMemory = UniqueName();
    const StandIn::Handle event{CreateEventA(nullptr, FALSE, FALSE, eventName.c_str())};
    std::vector<Download*> downloads;
    int32_t lastCreation = 2;
    size_t callbacks = 0, reports = 0;
};

} // namespace

TEST_F(HostileHost, CannotCrashHangOrBloatTheGameAndAValidMessageStillWorks)
{
    RecordingListener& page = OpenVictim(true);
    OpenVictim(false);
    contextListener.on["OnDownloadRequest"] = [&] { downloads.push_back(contextListener.download); };
    host.Share(std::string(16, 'x'), memory);
    for (const int32_t id : {30, 58, 80, 91})
        host.Ignore(id);
    CliffEdgeQueue queue(host.GetQueueName(2));

    const size_t frames = IsLongRun() ? 1'000'000 : 20'000;
    Messages valid;
    for (size_t frame = 0; frame < frames; ++frame)
    {
        if (frame % 200 == 0)
            Recover();
        if (frame % 20 == 0)
            valid = MakeValidMessages(1 + vandal.Below(2));
        queue.Push(vandal.Damage(valid[vandal.Below(valid.size())]));
        context->ProcessMessages();
    }
    Recover();

    page.view->RegisterCallHandler("last", new Handler([](ArgumentsBinder& call) {
                                       const char* text = nullptr;
                                       size_t length = 0;
                                       call.GetArgument(0)->Read(text, length);
                                       EXPECT_TRUE(IsBadReadPtr(text + length, 1))
                                           << "the frames did not lie against a guard page";
                                       call.SendVoidResult();
                                   }));
    queue.Push(Message(34, {1u, Wire::Packed({"last", 77u, Wire::Array({"12345678"})})}).Encode());
    context->ProcessMessages();
    EXPECT_THAT(host.Take(), ElementsAre(Message(36, {1u, "_Result", 77.0}, 1)));

    const size_t largest = allocator.GetStatistics().largestRequest;
    EXPECT_LT(largest, 256u * 1024);
    EXPECT_GT(std::min(callbacks, reports), frames / 4)
        << "the damage should neither spare nor stop all frames";
    std::printf("%zu frames, %zu callbacks, %zu reports, largest allocation %zu bytes\n", frames, callbacks,
                reports, largest);
}

TEST_F(HostileHost, CannotMakeTheGameHandleAFrameTwiceThroughACircleOfLinks)
{
    const size_t circles = IsLongRun() ? 200 : 12;
    size_t circle = 0, frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (; circle < circles && !HasFailure(); ++circle)
    {
        Session game;
        game.Start(*factory);
        RecordingListener& page = game.Open();
        std::vector<int> calls;
        page.view->RegisterCallHandler("f", new Handler([&calls](ArgumentsBinder& call) {
                                           int number = 0;
                                           call.GetArgument(0)->Read(number);
                                           calls.push_back(number);
                                           call.SendVoidResult();
                                       }));
        const auto call = [&page](int number) {
            return Message(34, {page.view->GetId(), Wire::Packed({"f", 1u, Wire::Array({number})})}).Encode();
        };

        CliffEdgeQueue queue(game.host.GetQueueName(2));
        for (size_t pushes = vandal.Below(3); pushes > 0; --pushes)
        {
            queue.Push(call(0));
            game.context->ProcessMessages();
        }
        calls.clear();

        std::vector<std::string> circleFrames;
        std::vector<int> expected;
        for (int number = 1, length = 2 + static_cast<int>(vandal.Below(60)); number <= length; ++number)
        {
            circleFrames.push_back(call(number));
            expected.push_back(number);
        }
        const size_t firstRun = 1 + vandal.Below(circleFrames.size() - 1);
        const size_t back = vandal.Below(firstRun + 1);
        queue.PushCircle(circleFrames, firstRun, vandal.Below(2) == 0,
                         back < firstRun ? std::optional(back) : std::nullopt);
        game.context->ProcessMessages();
        game.context->ProcessMessages();

        EXPECT_EQ(calls, expected) << "circle " << circle << ", first run " << firstRun << ", back to "
                                   << back;
        EXPECT_THAT(log.TakeProblems(), ElementsAre(HasSubstr("is corrupt")));
        frames += calls.size();
        game.Stop();
        EXPECT_THAT(log.TakeProblems(), IsEmpty());
    }

    const std::chrono::duration<double> time = std::chrono::steady_clock::now() - start;
    std::printf("%zu circles, %zu frames handled, %.1f s\n", circle, frames, time.count());
}
