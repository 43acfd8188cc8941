// Reading a view's sound from the host's ring buffer. It may run on any thread, so it takes no lock but
// that of the reads' own bookkeeping, and never waits under it.
#include "ui/detail/ContextImpl.h"

#include <algorithm>
#include <utility>

namespace Nerovast::UI
{
namespace
{

constexpr int32_t MaxAudioRead = 16'384;
constexpr uint32_t WaitStepMs = 50;

/// The unread bytes run from `start` up to `end`, wrapping at `capacity`.
struct RingPosition
{
    int32_t start;
    int32_t end;
    int32_t capacity;

    bool IsValid() const { return start >= 0 && start < capacity && end >= 0 && end < capacity; }
};
static_assert(sizeof(RingPosition) == 12, "the host writes this layout");

bool WaitForAudio(const std::string& eventName, HANDLE host, int32_t timeoutMs)
{
    NamedEvent event;
    if (!event.Open(eventName.c_str()))
    {
        NEROVAST_LOG(Error, "Unable to open audio wait handle ", eventName);
        return false;
    }

    // Time runs out in whole steps, with the first that ends beyond the time-out.
    NEROVAST_LOG(Trace, "ViewImpl::GetAudioData waiting for Host audio data");
    const uint32_t limitMs = timeoutMs < 1 ? INFINITE : (timeoutMs / WaitStepMs + 1) * WaitStepMs;
    const DWORD result = event.WaitWhileRunning(host, limitMs);
    if (result == WAIT_TIMEOUT)
        NEROVAST_LOG(Warning, "Wait for audio data on handle ", eventName, " timed out!");
    else if (result == WAIT_FAILED)
        NEROVAST_LOG(Error, "Waiting on audio handle ", eventName, " failed!");
    else
        NEROVAST_LOG(Trace, "ViewImpl::GetAudioData audio data from Host received");
    return result == WAIT_OBJECT_0;
}

const uint8_t* OpenAudioMemory(MappedMemory& mapped, const std::string& name, uint64_t size)
{
    const uint8_t* bytes = mapped.Open(name.c_str(), size);
    if (!bytes)
    {
        NEROVAST_LOG(Error,
                     mapped.memory.HasName() ? "Unable to map memory with key "
                                             : "Unable to open memory with key ",
                     '"', name, '"', " for audio data.");
    }
    return bytes;
}

int32_t CopyFromRing(const uint8_t* ring, RingPosition position, uint8_t* buffer, int32_t wanted)
{
    const int32_t untilWrap = position.capacity - position.start;
    const int32_t available =
        position.start > position.end ? untilWrap + position.end : position.end - position.start;
    const int32_t count = std::min(available, wanted);
    const int32_t firstPiece = std::min(count, untilWrap);
    std::copy_n(ring, count - firstPiece, std::copy_n(ring + position.start, firstPiece, buffer));
    return count;
}

} // namespace

AudioReads::Read::Read(AudioReads& reads, uint32_t viewId, int32_t streamId, const char* eventName)
    : m_reads(reads), m_viewId(viewId), m_streamId(streamId)
{
    // A stream that is not there yet holds no answer either.
    NamedEvent event;
    event.Open(eventName);
    bool isThrownAway = false;
    {
        const ScopedLock lock(reads.m_lock);
        bool isAlone = true;
        for (const Read* other = reads.m_waiting; other && isAlone; other = other->m_next)
            isAlone = !IsOf(*other);
        isThrownAway = isAlone && event.IsOpen() && event.TryWait() == WaitResult::Signalled;
        m_next = std::exchange(reads.m_waiting, this);
    }
    if (isThrownAway)
        NEROVAST_LOG(Debug, "Throwing away an audio answer that no read waits for on handle ", eventName);
}

AudioReads::Read::~Read()
{
    const ScopedLock lock(m_reads.m_lock);
    Read** link = &m_reads.m_waiting;
    while (*link != this)
        link = &(*link)->m_next;
    *link = m_next;
}

std::optional<int32_t> ContextImpl::GetAudioData(uint32_t viewId, int32_t streamId, void* buffer,
                                                 int32_t size, int32_t timeoutMs)
{
    const int32_t wanted = std::min(size, MaxAudioRead);
    const std::string suffix = "_" + std::to_string(viewId) + "_" + std::to_string(streamId);
    const std::string eventName = "NerovastAudioHandle_" + suffix;

    {
        // Counted from before its request goes out until its wait is over, so that no other read throws its
        // answer away. One that gives up, whether its time runs out, it finds no event or its wait fails,
        // leaves the answer that a host may still send for the stream's next read to throw away.
        const AudioReads::Read read(m_audioReads, viewId, streamId, eventName.c_str());
        Post(MessageId::RequestAudioData, viewId, streamId, wanted);
        if (!WaitForAudio(eventName, m_host.process.get(), timeoutMs))
            return {};
    }

    MappedMemory positionMemory, ringMemory;
    const uint8_t* block =
        OpenAudioMemory(positionMemory, "NerovastAudioStartEndMemory_" + suffix, sizeof(RingPosition));
    if (!block)
        return {};

    // Copied once, so that what is checked is what is used.
    const auto position = LoadUnaligned<RingPosition>(block);
    if (!position.IsValid())
    {
        NEROVAST_LOG(Error, "Audio stream ", streamId, " of view ", viewId, " is out of bounds: start ",
                     position.start, ", end ", position.end, ", capacity ", position.capacity);
        return {};
    }

    const uint8_t* ring = OpenAudioMemory(ringMemory, "NerovastAudioMemory_" + suffix, position.capacity);
    if (!ring)
        return {};
    return buffer && wanted > 0 ? CopyFromRing(ring, position, static_cast<uint8_t*>(buffer), wanted) : 0;
}

} // namespace Nerovast::UI
