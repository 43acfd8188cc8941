#include "Libraries/Foundation/LogStream.h"

#include <utf8.h>

#include <algorithm>
#include <iterator>
#include <locale>
#include <string>

namespace Nerovast::Logging
{

Detail::FixedStreamBuffer::FixedStreamBuffer(char* buffer, size_t size)
{
    buffer[size - 1] = '\0';
    setp(buffer, buffer + size - 1);
}

std::streamsize Detail::FixedStreamBuffer::xsputn(const char* text, std::streamsize count)
{
    const std::streamsize fitting = std::min<std::streamsize>(count, epptr() - pptr());
    std::copy_n(text, fitting, pptr());
    pbump(static_cast<int>(fitting));
    return fitting;
}

Detail::FixedStream::FixedStream(char* storage, size_t size) : std::ostream(nullptr), buffer(storage, size)
{
    rdbuf(&buffer);
    imbue(std::locale::classic());
}

LogStream& LogStream::operator<<(std::wstring_view text)
{
    text = text.substr(0, text.find(L'\0'));
    std::string utf8;
    try
    {
        utf8::utf16to8(text.begin(), text.end(), std::back_inserter(utf8));
    }
    catch (const std::exception&)
    {
        return *this << "<unable convert to message to utf8>";
    }
    return *this << utf8;
}

LogStream& LogStream::Write(const char* text, size_t count)
{
    m_stream.write(text, static_cast<std::streamsize>(count));
    return *this;
}

LogStream& LogStream::Put(char character)
{
    m_stream.put(character);
    return *this;
}

void LogStream::Reset()
{
    m_stream.buffer.Rewind();
    m_stream.clear();
}

size_t LogStream::GetLength() const
{
    const std::string_view text = m_stream.buffer.GetText();
    return text.size() + (m_stream.buffer.IsFull() && !text.ends_with('\0') ? 1 : 0);
}

} // namespace Nerovast::Logging
