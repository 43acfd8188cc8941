#pragma once

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/Foundation/Memory.h"

#include <tuple>

namespace Nerovast::UI
{

/// What the audio reads of one context, on whatever threads, need to know of each other.
///
/// The host answers each request with one set of its stream's auto-reset event, and nothing tells one set
/// from another. A read that gives up still has its answer coming, and the next read would take that for its
/// own and copy the ring while the host writes it for the request that it has just been sent. So a read first
/// takes such a set away, but only while no other read of the stream waits: then any set that the event
/// holds is an answer that nobody waits for.
class AudioReads : Pinned
{
public:
    struct Stream
    {
        uint32_t viewId;
        int32_t streamId;

        bool operator<(const Stream& other) const
        {
            return std::tie(viewId, streamId) < std::tie(other.viewId, other.streamId);
        }
    };

    /// One read, from before its request goes out until it has its answer or gives up.
    class [[nodiscard]] Read : Pinned
    {
    public:
        /// Takes away the set that a read which gave up has left, unless another read of the stream waits.
        Read(AudioReads& reads, Stream stream, const char* eventName);

        /// A read that has not taken its answer gives up on it: the host may still answer.
        ~Read()
        {
            if (!m_isOver)
                m_reads.GiveUp(m_stream);
        }

        /// It has taken its set of the event.
        void TakeAnswer();

    private:
        AudioReads& m_reads;
        const Stream m_stream;
        bool m_isOver = false;
    };

    /// On the game's thread, once the view is gone, as its reads are.
    void Forget(uint32_t viewId);

private:
    struct Waits
    {
        uint32_t reads = 0; ///< Whose requests are out, or about to go, and which wait for their answers.
        uint32_t owed = 0;  ///< Answers to come for reads that gave up. Two of them may merge in one set.
    };
    using Streams = Map<Stream, Waits>;

    // Nothing under the lock waits or calls the game, not even its allocator: a thread of the game's that
    // calls in must never wait for a call into the game on another thread. So entries come and go as nodes,
    // made and freed outside it.

    /// The stream's entry, once no read of it waits and none is owed an answer.
    [[nodiscard]] Streams::node_type TakeAnswer(Stream stream);

    /// Keeps the entry: the host may still answer.
    void GiveUp(Stream stream);

    CriticalSection m_lock;
    Streams m_streams; ///< The streams that are read, or owed answers.
};

} // namespace Nerovast::UI
