// Numbered one-way messages over a channel. A frame is its length, an Integer id and an Array of arguments.
#pragma once

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/IPC/BlobReader.h"
#include "Libraries/IPC/BlobWriter.h"
#include "Libraries/IPC/IPC.h"

#include <atomic>
#include <functional>

namespace Nerovast
{
/// The protocol names the values; this layer only carries them.
enum class MessageId : int32_t;
} // namespace Nerovast

namespace Nerovast::IPC
{

namespace Detail
{
class RPCImpl;
}

/// The arguments lie in the queue, and are valid during the call.
using RPCHandler = std::function<void(const Blob::Array& arguments)>;
using QueueStatusCallback = std::function<void(double sendFill, double receiveFill)>;

/// One end of a channel. Everything but QueueCall() belongs to the thread that calls Update().
class RPC : Pinned
{
public:
    /// `ipc` must outlive this object. Either callback may be empty.
    RPC(IPC* ipc, std::function<void()> onConnected, QueueStatusCallback onQueueStatus);
    ~RPC();

    void Connect(const ChannelId& id);
    bool IsConnected() const;
    void Close();

    /// An id that has a handler keeps it. A message without one is ignored.
    void RegisterHandler(MessageId id, RPCHandler handler);
    void KeepOnlyHandler(MessageId id);

    /// Dispatches every message that has arrived, then runs the queued calls.
    void Update();

    /// Sends a message, counting each argument once however many values it is written as.
    template <class... Arguments>
    void Call(MessageId id, const Arguments&... arguments)
    {
        CallWithCount(id, sizeof...(Arguments), arguments...);
    }

    /// For the few messages whose stated count is not their number of arguments.
    template <class... Arguments>
    void CallWithCount(MessageId id, uint64_t count, const Arguments&... arguments);

    /// From any thread: has the next message of the thread that calls Update() send this one first, with
    /// copies of the arguments, or else Update() itself. Queued calls keep their order.
    template <class... Arguments>
    void QueueCall(MessageId id, const Arguments&... arguments)
    {
        QueueWork([this, id, arguments...] { Call(id, arguments...); });
    }

    /// The same for any work that sends, run on that thread.
    void QueueWork(std::function<void()> work);

    /// Every message that this thread sends goes behind what other threads have queued by then. No lock is
    /// held while a call runs, so another thread that queues never waits for one.
    void RunQueuedCalls();

    /// Runs `work` on this thread after what other threads have queued by now, and has what it sends go out
    /// before anything that they queue meanwhile.
    template <class Work>
    void RunInTurn(Work&& work)
    {
        RunQueuedCalls();
        const bool wasRunning = std::exchange(m_isRunningCalls, true);
        const ScopeExit restore([&] { m_isRunningCalls = wasRunning; });
        work();
    }

    /// Aims `buffer` at a new send node. There is one such node: a buffer that is still open loses its
    /// message, with an error in the log, and its owner must ask IsOpen() before it writes on.
    void OpenSendBuffer(Blob::BlobBuffer& buffer);
    bool IsOpen(const Blob::BlobBuffer& buffer) const { return m_openBuffer == &buffer; }
    void Commit();
    void Discard() { m_openBuffer = nullptr; }

private:
    Owned<Detail::RPCImpl> m_impl;
    const Blob::BlobBuffer* m_openBuffer = nullptr;

    CriticalSection m_callsLock;
    List<std::function<void()>> m_calls;
    std::atomic<bool> m_hasCalls = false; ///< Spares each message the lock while nothing is queued.
    bool m_isRunningCalls = false;        ///< A queued call that sends must not run those behind it first.
};

/// One outgoing message while it is written, in place in the queue. Without Send() nothing goes out.
class RPCMessage : Pinned
{
public:
    explicit RPCMessage(RPC& rpc) : m_rpc(rpc) { m_rpc.OpenSendBuffer(m_buffer); }
    ~RPCMessage();

    void Begin(MessageId id, uint64_t argumentCount);
    Blob::BlobBuffer& GetBuffer() { return m_buffer; }
    void Send();

    /// False once it was sent, or another message took its place.
    bool IsOpen() const { return m_rpc.IsOpen(m_buffer); }

private:
    RPC& m_rpc;
    Blob::BlobBuffer m_buffer;
    Blob::SequenceWriter m_arguments{&m_buffer};
};

template <class... Arguments>
void RPC::CallWithCount(MessageId id, uint64_t count, const Arguments&... arguments)
{
    RPCMessage message(*this);
    message.Begin(id, count);
    Blob::WriteAll(message.GetBuffer(), arguments...);
    message.Send();
}

} // namespace Nerovast::IPC
