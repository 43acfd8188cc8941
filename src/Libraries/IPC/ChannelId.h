#pragma once

#include <array>
#include <cstdint>
#include <tuple>

namespace Nerovast::IPC
{

using Uuid = std::array<uint8_t, 16>;

/// Thirty-six characters, 8-4-4-4-12 lower-case hexadecimal digits, and a terminator.
using UuidText = std::array<char, 37>;

Uuid MakeRandomUuid();
UuidText ToText(const Uuid& uuid);

/// The texts of the two UUIDs name the two queues. The library writes into the first, the host the second.
struct ChannelId
{
    Uuid first{};
    Uuid second{};

    bool operator<(const ChannelId& other) const
    {
        return std::tie(first, second) < std::tie(other.first, other.second);
    }
};

} // namespace Nerovast::IPC
