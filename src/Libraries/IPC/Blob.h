// The encoding of everything that crosses a channel: a 64-bit tag, then a payload of whole 64-bit words.
#pragma once

#include <cstdint>

namespace Nerovast::Blob
{

enum class Tag : uint64_t
{
    Null = 0,
    Boolean = 1,
    Integer = 2,
    UInteger = 3,
    Number = 4,
    String = 5,     ///< Byte count, bytes, padding.
    Array = 6,      ///< Size from this field to the end, count, values.
    Object = 7,     ///< As Array, with keys and values alternating, counted in pairs.
    Reserved = 8,   ///< One word. A walk over values steps over it; a read of another type stops at it.
    WideString = 9, ///< Count of UTF-16 units, units, padding.
    Byte = 10,
    UByte = 11,
};

inline constexpr uint64_t WordSize = 8;

constexpr uint64_t RoundUpToWord(uint64_t size) { return (size + WordSize - 1) & ~(WordSize - 1); }

} // namespace Nerovast::Blob
