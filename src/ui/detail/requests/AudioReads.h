#pragma once

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/Foundation/Memory.h"

namespace Nerovast::UI
{

/// The audio reads of one context that wait for their answers, on whatever threads.
///
/// The host answers each request with one set of its stream's auto-reset event, and nothing tells one set
/// from another. A read that gives up still has its answer coming, and the next read would take that for its
/// own and copy the ring while the host writes it for the request that it has just been sent. So a read first
/// takes away whatever set the event holds, but only while no other read of the stream waits: then the set is
/// nobody's answer, whether it is late or a host's second one.
class AudioReads : Pinned
{
public:
    /// One read, from before its request goes out until its wait is over. It lives on its caller's stack, so
    /// keeping track of it allocates nothing, and nothing under the lock calls the game.
    class [[nodiscard]] Read : Pinned
    {
    public:
        Read(AudioReads& reads, uint32_t viewId, int32_t streamId, const char* eventName);
        ~Read();

    private:
        bool IsOf(const Read& other) const
        {
            return m_viewId == other.m_viewId && m_streamId == other.m_streamId;
        }

        AudioReads& m_reads;
        const uint32_t m_viewId;
        const int32_t m_streamId;
        Read* m_next = nullptr;
    };

private:
    CriticalSection m_lock;
    Read* m_waiting = nullptr;
};

} // namespace Nerovast::UI
