#pragma once

#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

namespace Testing
{

/// The host's side of one audio stream of view 1. The ring holds the low byte of each index.
struct AudioStream
{
    /// The names are the same in every process, so tests that run side by side differ in their streams.
    static int32_t OwnId() { return -static_cast<int32_t>(GetCurrentProcessId()); }

    /// Unless told to wait, the host makes the stream at once.
    explicit AudioStream(ScriptedHost& host, bool isMade = true, int32_t id = OwnId()) : host(host), id(id)
    {
        if (isMade)
            Make();
    }

    void Make() const { host.Command(StandIn::OpenAudio, {1u, id}); }

    void Fill(int32_t start, int32_t end, int32_t capacity = 20'000) const
    {
        std::string ring(20'000, '\0');
        for (size_t i = 0; i < ring.size(); ++i)
            ring[i] = static_cast<char>(i);
        host.Share(ring, "NerovastAudioMemory_" + suffix);

        const int32_t position[] = {start, end, capacity};
        host.Share({reinterpret_cast<const char*>(position), sizeof(position)},
                   "NerovastAudioStartEndMemory_" + suffix);
    }

    /// What the host does for one request, at a time of the test's choosing: puts bytes [start, end) of the
    /// ring up, and sets the event.
    void Answer(int32_t start, int32_t end) const
    {
        Fill(start, end);
        const std::string name = "NerovastAudioHandle_" + suffix;
        const StandIn::Handle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()));
        EXPECT_TRUE(SetEvent(event.get()));
    }

    ScriptedHost& host;
    const int32_t id;
    const std::string suffix = "_1_" + std::to_string(id);
};

} // namespace Testing
