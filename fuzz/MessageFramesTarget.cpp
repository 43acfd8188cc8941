// Message frames as the receive pass reads them: the host's side of a real channel commits frames of any
// shape into nodes of any size, and the library's receive pass checks each frame and hands its arguments to
// the handler of its id. The handlers read the arguments as the context's do: scalars, texts, lists, pairs,
// groups, raw values, and script calls and events into a view's binder.
#include "DispatchHarness.h"
#include "Libraries/IPC/Detail/RPCImpl.h"
#include "Libraries/IPC/Detail/SMDataQueue.h"
#include "SharedMemoryShim.h"

#include <cstring>

using namespace Nerovast;
using Protocol::MessageReader;

namespace
{

enum : int32_t
{
    Scalars = 1,
    Lists = 2,
    Pairs = 3,
    Nested = 4,
    Raw = 5,
    WideTexts = 6,
    ScriptCall = 34,
    ScriptEvent = 35,
};
constexpr int32_t Ids[] = {Scalars, Lists, Pairs, Nested, Raw, WideTexts, ScriptCall, ScriptEvent, 17, -1};

void Take(const String& text) { Fuzz::Sink::Take(std::string_view(text)); }

void CheckInQueue(const Blob::Array& arguments, const std::string& queueName)
{
    std::string name;
    const std::span<uint8_t> segment = Fuzz::FindSharedMemoryHolding(arguments.values.data(), name);
    FUZZ_CHECK(arguments.values.empty() || name.starts_with(queueName + "_"));
    FUZZ_CHECK(arguments.values.empty() ||
               arguments.values.data() + arguments.values.size() <= segment.data() + segment.size());
    Fuzz::Sink::Take(arguments.values);
    Fuzz::Sink::Take(arguments.count);
}

class Channel
{
public:
    explicit Channel(FuzzedDataProvider& input)
        : m_input(input), m_binder(std::make_unique<Fuzz::RecordingBinder>()), m_handlers(*m_binder),
          m_rpc(&m_ipc, {}, {})
    {
        for (int i = input.ConsumeIntegralInRange(0, 4); i > 0; --i)
        {
            const bool isCall = input.ConsumeBool();
            const auto name = input.ConsumeIntegral<uint8_t>(), target = input.ConsumeIntegral<uint8_t>();
            m_handlers.Add(isCall, name,
                           input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 16)), target);
        }
        Register();
        const IPC::ChannelId id{IPC::MakeRandomUuid(), IPC::MakeRandomUuid()};
        m_rpc.Connect(id);
        FUZZ_CHECK(m_rpc.IsConnected());
        m_receiveQueue = IPC::ToText(id.second).data();
        m_host.emplace(m_receiveQueue.c_str(), false); // The host writes where the library reads.
        FUZZ_CHECK(m_host->IsAttached());
    }

    // The binder deletes its handlers, which tell the harness's account.
    ~Channel() { m_binder.reset(); }

    void Run()
    {
        for (int frame = 0; frame < 32 && m_input.remaining_bytes() > 0; ++frame)
        {
            Send(m_input.ConsumeIntegralInRange(0, 3) != 0
                     ? Compose()
                     : m_input.ConsumeBytes<uint8_t>(m_input.ConsumeIntegralInRange(0, 300)));
            if (m_input.ConsumeBool())
                m_rpc.Receive();
        }
        m_rpc.Receive();
    }

private:
    void Register()
    {
        const auto on = [this](int32_t id, auto read) {
            m_rpc.RegisterHandler(id, [this, read](const Blob::Array& arguments) {
                CheckInQueue(arguments, m_receiveQueue);
                MessageReader in(arguments.values);
                read(in);
            });
        };
        on(Scalars, [](MessageReader& in) {
            const auto [view, flag, number, byte, text] =
                in.ReadAll<uint32_t, bool, int32_t, uint8_t, std::string_view>();
            Fuzz::Sink::Take(view + flag + number + byte);
            Fuzz::Sink::Take(text);
            Take(in.Read<String>());
        });
        on(Lists, [](MessageReader& in) {
            const auto [texts, numbers] = in.ReadAll<Vector<String>, Vector<uint32_t>>();
            for (const String& text : texts)
                Take(text);
            for (const uint32_t number : numbers)
                Fuzz::Sink::Take(number);
        });
        on(Pairs, [](MessageReader& in) {
            Vector<std::pair<String, String>> pairs;
            uint32_t group[5] = {};
            Fuzz::Sink::Take(in.Into(pairs, group));
            for (const auto& [key, value] : pairs)
                Take(key), Take(value);
            Fuzz::Sink::Take(group, sizeof(group));
        });
        on(Nested, [](MessageReader& in) {
            for (const Vector<int32_t>& list : in.Read<Vector<Vector<int32_t>>>())
                Fuzz::Sink::Take(list.data(), list.size() * sizeof(int32_t));
        });
        on(Raw, [](MessageReader& in) {
            for (Blob::Item item = in.Peek(); item; item = in.Peek())
            {
                Fuzz::WalkItem(item);
                uint64_t count = 0;
                if (item.GetTag() != Blob::Tag::Array || !in.ReadArrayHeader(count))
                    break;
            }
        });
        on(WideTexts, [](MessageReader& in) {
            // Wide text is taken as its bytes: this build's wchar_t is not the library's 16 bits.
            for (Blob::Bytes units; in.ReadWideString(units);)
                Fuzz::Sink::Take(units);
        });
        const auto script = [this](bool isCall) {
            return [this, isCall](MessageReader& in) {
                // The view's id first, as the context finds the addressee by it, then the script payload.
                Fuzz::Sink::Take(in.Read<uint32_t>(0xFFFFFFFF));
                const auto payload = in.Read<std::string_view>();
                m_handlers.Dispatch({reinterpret_cast<const uint8_t*>(payload.data()), payload.size()},
                                    isCall);
            };
        };
        on(ScriptCall, script(true));
        on(ScriptEvent, script(false));
    }

    /// A frame as the host lays one out: its length, the id, and an argument array holding the input's bytes.
    std::vector<uint8_t> Compose()
    {
        const std::vector<uint8_t> values =
            m_input.ConsumeBytes<uint8_t>(m_input.ConsumeIntegralInRange<size_t>(0, 600));
        const uint64_t words[] = {
            0,
            uint64_t(Blob::Tag::Integer),
            static_cast<uint64_t>(int64_t{m_input.PickValueInArray(Ids)}),
            uint64_t(Blob::Tag::Array),
            16 + values.size(),
            m_input.ConsumeIntegralInRange<uint64_t>(0, 8),
        };
        std::vector<uint8_t> frame(sizeof(words));
        std::memcpy(frame.data(), words, sizeof(words));
        frame.insert(frame.end(), values.begin(), values.end());
        // Now and then a length that is wrong, in either direction.
        const uint64_t length =
            frame.size() - 8 +
            (m_input.ConsumeIntegralInRange(0, 7) == 0 ? m_input.ConsumeIntegralInRange<int64_t>(-64, 64)
                                                       : 0);
        std::memcpy(frame.data(), &length, 8);
        return frame;
    }

    void Send(const std::vector<uint8_t>& frame)
    {
        // The node may be larger than the frame, or smaller, and may be grown while it is written.
        const uint32_t slack = m_input.ConsumeIntegralInRange<uint32_t>(0, 300);
        const uint32_t first = m_input.ConsumeBool() ? frame.size() + slack : slack;
        auto* node = static_cast<uint8_t*>(m_host->GetSendNode(first));
        FUZZ_CHECK(node != nullptr);
        uint32_t capacity = first;
        if (capacity < frame.size() && m_input.ConsumeBool())
        {
            node = static_cast<uint8_t*>(m_host->Enqueue(frame.size() - capacity));
            FUZZ_CHECK(node != nullptr);
            capacity = frame.size();
        }
        if (!frame.empty())
            std::memcpy(node, frame.data(), std::min<size_t>(capacity, frame.size()));
        m_host->Commit();
    }

    FuzzedDataProvider& m_input;
    std::unique_ptr<Fuzz::RecordingBinder> m_binder;
    Fuzz::Handlers m_handlers;
    IPC::IPC m_ipc;
    IPC::Detail::RPCImpl m_rpc;
    std::string m_receiveQueue;
    std::optional<Detail::SMDataQueueProducer> m_host;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Log::Install().Reset();
    FuzzedDataProvider input(data, size);
    Channel(input).Run();
    FUZZ_CHECK(Fuzz::CountSharedMemory() == 0);
    return 0;
}
