#pragma once

#include "Libraries/Foundation/Memory.h"
#include "Libraries/IPC/BlobReader.h"

#include <tuple>

namespace Nerovast::Protocol
{

/// Reads the arguments of a host message by type. A value that cannot be read is reported by the blob
/// layer, and keeps what it held before.
class MessageReader : public Blob::BlobReader
{
public:
    explicit MessageReader(Blob::Bytes values) : BlobReader(values) {}

    template <class T>
    T Read(T fallback = {})
    {
        Into(fallback);
        return fallback;
    }

    /// Several values, in order: `auto [code, text] = in.ReadAll<int32_t, String>()`.
    template <class... T>
    std::tuple<T...> ReadAll()
    {
        return std::tuple<T...>{Read<T>()...};
    }

    /// Tries every value, and tells whether all could be read.
    template <class... T>
    bool Into(T&... values)
    {
        bool whole = true;
        ((whole &= Decode(*this, values)), ...);
        return whole;
    }
};

// A composite value joins in with an overload of Decode() in this namespace.

inline bool Decode(MessageReader& in, bool& value) { return in.ReadBoolean(value); }
inline bool Decode(MessageReader& in, int32_t& value) { return in.ReadInteger(value); }
inline bool Decode(MessageReader& in, uint32_t& value) { return in.ReadUInteger(value); }
inline bool Decode(MessageReader& in, uint8_t& value) { return in.ReadUByte(value); }

/// In place, for a text that needs no terminator and is not kept.
inline bool Decode(MessageReader& in, std::string_view& text) { return in.ReadString(text); }

bool Decode(MessageReader& in, String& text);
bool Decode(MessageReader& in, WString& text);

template <class First, class Second>
bool Decode(MessageReader& in, std::pair<First, Second>& pair)
{
    return in.Into(pair.first, pair.second);
}

/// The list grows with the items that are really there, never by the count that the host claims.
template <class T>
bool Decode(MessageReader& in, Vector<T>& list)
{
    uint64_t count = 0;
    if (!in.ReadArrayHeader(count))
        return false;
    for (; count > 0; --count)
    {
        T item{};
        if (!in.Into(item))
            return false;
        list.push_back(std::move(item));
    }
    return true;
}

/// A group of fixed length, whatever its count says.
template <class T, size_t Size>
bool Decode(MessageReader& in, T (&group)[Size])
{
    uint64_t ignored = 0;
    bool whole = in.ReadArrayHeader(ignored);
    for (T& item : group)
        whole &= in.Into(item);
    return whole;
}

} // namespace Nerovast::Protocol
