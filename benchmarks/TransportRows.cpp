/*
 * Times a message through the library's channel, from the call at one end until the handler at the
 * other has it. Loop holds both ends on one thread, so each send is followed at once by its
 * receive. MeasurePayload runs that same library side twice, against a copy with a semaphore
 * release and then against an anonymous pipe, each with its own limit.
 */
#include "Bench.h"
#include "Libraries/IPC/Detail/IPCImpl.h"
#include "Libraries/IPC/Detail/RPCImpl.h"

namespace Bench
{
namespace
{

using namespace Nerovast;

/// Both ends of a channel, on one thread.
struct Loop
{
    Loop()
    {
        sender.Connect(id);
        Require(farEnd.OpenConnection(id, &receiver, false), "the channel opens");
        receiver.RegisterHandler(1, [this](const Blob::Array& arguments) {
            Blob::BlobReader(arguments.values).ReadString(received);
        });
    }

    void SendAndReceive(std::string_view payload)
    {
        // Cleared first, so that a message that never arrives fails on its size, before back() is
        // called on an empty view. The payload itself must not be empty, for the same reason.
        received = {};
        sender.Call(MessageId(1), payload);
        farEnd.Receive(id);
        Require(received.size() == payload.size() && received.back() == payload.back(),
                "the message arrives");
    }

    const IPC::ChannelId id{IPC::MakeRandomUuid(), IPC::MakeRandomUuid()};
    IPC::IPC nearEnd;
    IPC::RPC sender{&nearEnd, {}, {}};
    IPC::Detail::IPCImpl farEnd;
    IPC::Detail::RPCImpl receiver{nullptr, {}, {}};
    std::string_view received; ///< Where it lies in the queue: receiving copies nothing.
};

struct Payload
{
    const char* label;
    DWORD size;
    int repeats;
    double limitAgainstCopy;
    double limitAgainstPipe;
};

void MeasurePayload(const Payload& kind)
{
    const std::string payload(kind.size, 'x');
    std::string copy(kind.size, '\0');

    Loop loop;
    const Side library{Repeat(kind.repeats, [&] { loop.SendAndReceive(payload); })};

    // Nobody waits on it, so its count only climbs; the high maximum keeps the releases from
    // failing.
    const UniqueHandle semaphore(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr));
    const auto copyAndSignal = [&] {
        payload.copy(copy.data(), kind.size);
        Require(ReleaseSemaphore(semaphore.get(), 1, nullptr), "the semaphore is released");
    };
    Measure({std::string("message-") + kind.label,
             kind.limitAgainstCopy,
             kind.repeats,
             library,
             {Repeat(kind.repeats, copyAndSignal)}});

    HANDLE readEnd = nullptr, writeEnd = nullptr;
    // The write and the read share a thread, so the pipe must hold a whole payload: with less
    // room, WriteFile would wait for a reader that never comes. For 1 MiB this asks for 2 MiB.
    Require(CreatePipe(&readEnd, &writeEnd, nullptr, 2 * kind.size), "the pipe opens");
    const UniqueHandle reader(readEnd), writer(writeEnd);
    const auto writeAndRead = [&] {
        DWORD written = 0, read = 0;
        WriteFile(writer.get(), payload.data(), kind.size, &written, nullptr);
        ReadFile(reader.get(), copy.data(), kind.size, &read, nullptr);
        Require(read == kind.size, "the pipe carries the payload");
    };
    Measure({std::string("pipe-") + kind.label,
             kind.limitAgainstPipe,
             kind.repeats,
             library,
             {Repeat(kind.repeats, writeAndRead)}});
}

} // namespace

void MeasureTransport()
{
    MeasurePayload({"128", 128, 100, 1.10, 0.5});
    // Against a pipe, 1 MiB is a comparison with another mechanism, whose cost swings with the kernel's: the
    // library's own overhead on it is judged against the copy, in message-1m.
    MeasurePayload({"1m", 1 << 20, 10, 2.0, 0.05});
}

} // namespace Bench
