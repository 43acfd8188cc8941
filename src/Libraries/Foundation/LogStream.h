#pragma once

#include "Libraries/Foundation/Utility.h"

#include <cstdint>
#include <ostream>
#include <string_view>

namespace Nerovast::Logging
{
namespace Detail
{

/// Writes into the caller's buffer, whose last byte always stays a terminator.
class FixedStreamBuffer final : public std::streambuf
{
public:
    FixedStreamBuffer(char* buffer, size_t size);

    void Rewind() { setp(pbase(), epptr()); }
    std::string_view GetText() const { return {pbase(), pptr()}; }
    bool IsFull() const { return pptr() == epptr(); }

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override;
};

/// Keeps as much of a piece as fits, and takes nothing after the first piece that did not fit whole.
struct FixedStream final : std::ostream
{
    FixedStream(char* storage, size_t size);

    FixedStreamBuffer buffer;
};

} // namespace Detail

/// Forms a text in a fixed buffer without allocating.
class LogStream : Pinned
{
public:
    LogStream(char* buffer, size_t size) : m_stream(buffer, size) {}

    /// Numbers in decimal, a bool as 0 or 1, a char as itself.
    template <class T>
    std::enable_if_t<std::is_arithmetic_v<T>, LogStream&> operator<<(T value)
    {
        m_stream << value;
        return *this;
    }

    LogStream& operator<<(const char* text) { return *this << std::string_view(OrEmpty(text)); }
    LogStream& operator<<(const wchar_t* text) { return *this << std::wstring_view(OrEmpty(text)); }
    LogStream& operator<<(std::string_view text) { return Write(text.data(), text.size()); }

    /// Converted to UTF-8, up to the first NUL. The one insertion that takes a temporary string.
    LogStream& operator<<(std::wstring_view text);

    LogStream& Write(const char* text, size_t count);
    LogStream& Put(char character);

    /// Both return the previous value. The width holds for the next number or character.
    char SetFill(char fill) { return m_stream.fill(fill); }
    int32_t SetWidth(int32_t width) { return static_cast<int32_t>(m_stream.width(width)); }

    void Reset();
    const char* GetData() const { return m_stream.buffer.GetText().data(); }

    /// The characters written. The permanent terminator counts when a full buffer has no other.
    size_t GetLength() const;

private:
    Detail::FixedStream m_stream;
};

} // namespace Nerovast::Logging
