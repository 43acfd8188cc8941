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

} // namespace Testing
