#pragma once

#include "Libraries/IPC/Blob.h"

#include <bit>
#include <concepts>
#include <cstring>
#include <functional>
#include <ranges>
#include <string_view>

namespace Nerovast::Blob
{

/// A growable window on memory that belongs to somebody else, usually a send node.
/// Once a growth has failed, every later write is logged and dropped: a message never has a hole.
class BlobBuffer
{
public:
    /// Adds `extra` bytes and returns where the contents now lie, or null.
    using Grow = std::function<void*(uint64_t extra)>;

    BlobBuffer() = default;
    BlobBuffer(void* data, uint64_t capacity, Grow grow)
        : m_data(static_cast<uint8_t*>(data)), m_capacity(capacity), m_grow(std::move(grow))
    {
    }

    bool Reserve(uint64_t size) { return m_data && (size <= m_capacity - m_used || GrowFor(size)); }

    /// Pads to a whole number of words.
    void Append(const void* bytes, uint64_t size);

    void AppendWord(uint64_t word)
    {
        if (!Reserve(WordSize))
            return ReportLoss();
        std::memcpy(m_data + m_used, &word, WordSize);
        m_used += WordSize;
    }

    /// Overwrites a word that was appended earlier.
    void WriteAt(uint64_t word, uint64_t position);

    uint64_t GetUsed() const { return m_used; }

private:
    bool GrowFor(uint64_t size);
    static void ReportLoss();

    uint8_t* m_data = nullptr;
    uint64_t m_used = 0;
    uint64_t m_capacity = 0;
    Grow m_grow;
};

/// Writes the head of an array or object, and patches its size in when it ends.
class SequenceWriter
{
public:
    explicit SequenceWriter(BlobBuffer* buffer) : m_buffer(buffer) {}

    void Begin(Tag tag, uint64_t count);
    void BeginUnknownCount(Tag tag) { Begin(tag, 0); }
    void SetCount(uint64_t count) { m_buffer->WriteAt(count, m_sizePosition + WordSize); }
    void End() { m_buffer->WriteAt(m_buffer->GetUsed() - m_sizePosition, m_sizePosition); }

private:
    BlobBuffer* m_buffer;
    uint64_t m_sizePosition = 0;
};

/// A tag and the first word of its payload. Signed values arrive here sign-extended.
inline void WriteWord(Tag tag, uint64_t word, BlobBuffer& out)
{
    out.AppendWord(static_cast<uint64_t>(tag));
    out.AppendWord(word);
}

inline void WriteNull(BlobBuffer& out) { WriteWord(Tag::Null, 0, out); }
inline void WriteBoolean(bool value, BlobBuffer& out) { WriteWord(Tag::Boolean, value, out); }
inline void WriteInteger(int32_t value, BlobBuffer& out) { WriteWord(Tag::Integer, value, out); }
inline void WriteUInteger(uint32_t value, BlobBuffer& out) { WriteWord(Tag::UInteger, value, out); }
inline void WriteByte(int8_t value, BlobBuffer& out) { WriteWord(Tag::Byte, value, out); }
inline void WriteUByte(uint8_t value, BlobBuffer& out) { WriteWord(Tag::UByte, value, out); }
inline void WriteNumber(double value, BlobBuffer& out)
{
    WriteWord(Tag::Number, std::bit_cast<uint64_t>(value), out);
}
inline void WriteFloat(float value, BlobBuffer& out) { WriteNumber(value, out); }

void WriteString(const char* text, uint64_t count, BlobBuffer& out);
void WriteWideString(const wchar_t* text, uint64_t count, BlobBuffer& out);

/// A null text is written as an empty one.
void WriteCString(const char* text, BlobBuffer& out);
void WriteWideCString(const wchar_t* text, BlobBuffer& out);

// Write() picks the encoding by type. A composite value joins in with an overload beside its own type.

inline void Write(std::same_as<bool> auto value, BlobBuffer& out) { WriteBoolean(value, out); }
inline void Write(int32_t value, BlobBuffer& out) { WriteInteger(value, out); }
inline void Write(uint32_t value, BlobBuffer& out) { WriteUInteger(value, out); }
inline void Write(double value, BlobBuffer& out) { WriteNumber(value, out); }
inline void Write(const char* text, BlobBuffer& out) { WriteCString(text, out); }
inline void Write(const wchar_t* text, BlobBuffer& out) { WriteWideCString(text, out); }
inline void Write(std::string_view text, BlobBuffer& out) { WriteString(text.data(), text.size(), out); }
inline void Write(std::wstring_view text, BlobBuffer& out) { WriteWideString(text.data(), text.size(), out); }

template <class... Values>
void WriteAll(BlobBuffer& out, const Values&... values)
{
    (Write(values, out), ...);
}

/// Counts one per item, however many values the item is written as.
template <std::ranges::sized_range Items>
void WriteSequence(Tag tag, const Items& items, BlobBuffer& out)
{
    SequenceWriter sequence(&out);
    sequence.Begin(tag, std::ranges::size(items));
    for (const auto& item : items)
        Write(item, out);
    sequence.End();
}

template <class T>
concept IsList = std::ranges::sized_range<T> && !std::convertible_to<T, std::string_view> &&
                 !std::convertible_to<T, std::wstring_view>;

template <IsList Items>
void Write(const Items& items, BlobBuffer& out)
{
    WriteSequence(Tag::Array, items, out);
}

template <class First, class Second>
void Write(const std::pair<First, Second>& pair, BlobBuffer& out)
{
    WriteAll(out, pair.first, pair.second);
}

} // namespace Nerovast::Blob
