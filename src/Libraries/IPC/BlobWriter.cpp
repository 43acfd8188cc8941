/*
 * Encodes values as tag and payload words in memory that a callback can enlarge. Text keeps its
 * unpadded length in the payload word and its padded characters behind it; a sequence reserves
 * size and count words and patches them later.
 */
#include "Libraries/IPC/BlobWriter.h"

#include "Libraries/Foundation/Logger.h"

#include <algorithm>

namespace Nerovast::Blob
{

void BlobBuffer::Append(const void* bytes, uint64_t size)
{
    static constexpr uint8_t Padding[WordSize] = {0x0D, 0xF0, 0xAD, 0x0B, 0x0D, 0xF0, 0xAD, 0x0B};

    const uint64_t padded = RoundUpToWord(size);
    if (!Reserve(padded))
        return ReportLoss();
    uint8_t* end = std::copy_n(static_cast<const uint8_t*>(bytes), size, m_data + m_used);
    std::copy_n(Padding, padded - size, end);
    m_used += padded;
}

void BlobBuffer::WriteAt(uint64_t word, uint64_t position)
{
    const uint64_t end = position + WordSize;
    // An overwrite within the used part asks for 0 bytes, which still fails once m_data is null.
    if (!Reserve(end > m_used ? end - m_used : 0))
        return ReportLoss();
    StoreUnaligned(m_data + position, word);
}

bool BlobBuffer::GrowFor(uint64_t size)
{
    // At least doubling keeps the number of growths logarithmic.
    const uint64_t extra = std::max(m_capacity, size - (m_capacity - m_used));
    // With 256 bytes, 248 used and 16 wanted, only 8 are short, yet 256 are added. A null result
    // makes Reserve refuse from then on.
    m_data = static_cast<uint8_t*>(m_grow(extra));
    m_capacity += extra;
    return m_data != nullptr;
}

void BlobBuffer::ReportLoss() { NEROVAST_LOG(Error, "Not enough memory for IPC! Losing IPC events!"); }

void SequenceWriter::Begin(Tag tag, uint64_t count)
{
    // End measures from this word, so an empty sequence has size 16: the size and count words,
    // without the tag.
    m_sizePosition = m_buffer->GetUsed() + WordSize;
    WriteWord(tag, 0, *m_buffer);
    m_buffer->AppendWord(count);
}

void WriteString(const char* text, uint64_t count, BlobBuffer& out)
{
    WriteWord(Tag::String, count, out);
    out.Append(text, count);
}

void WriteWideString(const wchar_t* text, uint64_t count, BlobBuffer& out)
{
    static_assert(sizeof(wchar_t) == 2, "wide text travels as UTF-16");
    WriteWord(Tag::WideString, count, out);
    out.Append(text, count * sizeof(wchar_t));
}

void WriteCString(const char* text, BlobBuffer& out) { Write(std::string_view(OrEmpty(text)), out); }

void WriteWideCString(const wchar_t* text, BlobBuffer& out) { Write(std::wstring_view(OrEmpty(text)), out); }

} // namespace Nerovast::Blob
