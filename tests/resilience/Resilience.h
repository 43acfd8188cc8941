#pragma once

#include "support/GameTest.h"

#include <cstdlib>

namespace Testing
{

/// NEROVAST_LONG_RUN=1 gives these tests their full length.
inline bool IsLongRun() { return std::getenv("NEROVAST_LONG_RUN") != nullptr; }

/// NEROVAST_SEED=n takes another path through the random choices.
inline unsigned GetSeed()
{
    const char* seed = std::getenv("NEROVAST_SEED");
    return seed ? std::stoul(seed) : 1;
}

/// The name of one of the two queues of the host's channel: 1 leads to the host, 2 to the library.
inline std::string GetQueueName(const ScriptedHost& host, int number)
{
    const std::string prefix = "ipc-channel" + std::to_string(number) + "=";
    for (const std::string& option : host.GetOptions())
    {
        if (option.starts_with(prefix))
            return option.substr(prefix.size());
    }
    throw std::runtime_error("the host has no channel");
}

} // namespace Testing
