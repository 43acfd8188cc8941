#pragma once

#include "support/ScriptedHost.h"

namespace Testing
{

/// The host's side of one audio stream of view 1. The ring holds the low byte of each index.
struct AudioStream
{
    explicit AudioStream(ScriptedHost& host) : host(host) { host.Command(StandIn::OpenAudio, {1u, id}); }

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

    ScriptedHost& host;

    /// The names are the same in every process, so tests that run side by side differ in their stream.
    const int32_t id = -static_cast<int32_t>(GetCurrentProcessId());
    const std::string suffix = "_1_" + std::to_string(id);
};

} // namespace Testing
