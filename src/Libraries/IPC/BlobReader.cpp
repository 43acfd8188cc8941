#include "Libraries/IPC/BlobReader.h"

#include "Libraries/Foundation/Logger.h"

#include <algorithm>

namespace Nerovast::Blob
{
namespace
{

constexpr uint64_t ScalarSize = 2 * WordSize;       // Tag and one word.
constexpr uint64_t SequenceHeadSize = 3 * WordSize; // Tag, size and count.

// Far more than any stream holds, and still safe to double and round.
constexpr uint64_t BeyondCounting = UINT64_MAX / 4;

bool IsSequence(Tag tag) { return tag == Tag::Array || tag == Tag::Object; }

Bytes GetCharacters(const Item& text, uint64_t unitSize)
{
    const Bytes room = text.GetBytes().subspan(std::min(ScalarSize, text.GetBytes().size()));
    const uint64_t count = text.GetWord();
    return count <= room.size() / unitSize ? room.first(count * unitSize) : Bytes();
}

NEROVAST_COLD void ReportEndOfStream(uint64_t wanted)
{
    ReportAssertion("end of blob stream reached prematurely", "could not read ", wanted,
                    " more bytes from stream");
}

NEROVAST_COLD void ReportWrongTag(Tag expected, Tag found)
{
    const auto report = [&](const char* text, auto type) {
        ReportAssertion(text, "expected value of type ", type, ", but got value of type ",
                        static_cast<uint64_t>(found));
    };
    switch (expected)
    {
    case Tag::String:
        return report("blob value is not string", "string");
    case Tag::WideString:
        return report("blob value is not a wide string", "wide string");
    case Tag::Array:
        return report("blob value is not array", "array");
    default:
        return report("blob value is not of expected type", static_cast<uint64_t>(expected));
    }
}

} // namespace

uint64_t GetPayloadSize(Tag tag, uint64_t firstWord)
{
    switch (tag)
    {
    case Tag::Null:
    case Tag::Boolean:
    case Tag::Integer:
    case Tag::UInteger:
    case Tag::Number:
    case Tag::Reserved:
    case Tag::Byte:
    case Tag::UByte:
        return WordSize;
    case Tag::String:
        return firstWord < BeyondCounting ? WordSize + RoundUpToWord(firstWord) : UINT64_MAX;
    case Tag::WideString:
        return firstWord < BeyondCounting ? WordSize + RoundUpToWord(2 * firstWord) : UINT64_MAX;
    case Tag::Array:
    case Tag::Object:
        return firstWord;
    }
    ReportAssertion("blob value of unknown type", "the blob value has unknown type ",
                    static_cast<uint64_t>(tag));
    return 0;
}

uint64_t GetValueSize(Tag tag, uint64_t firstWord)
{
    const uint64_t payload = GetPayloadSize(tag, firstWord);
    return payload < BeyondCounting ? WordSize + RoundUpToWord(payload) : UINT64_MAX;
}

Item Item::AtAnyKind(Bytes stream)
{
    const Item unbounded(stream);
    const Tag tag = unbounded.GetTag();
    const uint64_t word = unbounded.GetWord();
    const uint64_t size = GetValueSize(tag, word);
    const bool isWhole = size <= stream.size() && (!IsSequence(tag) || word >= SequenceHeadSize - WordSize);
    return isWhole ? Item(stream.first(size)) : Item();
}

BlobPairIterator::BlobPairIterator(Bytes members) : m_key(Item::At(members))
{
    if (!m_key)
        return;
    members = members.subspan(m_key.GetBytes().size());
    m_value = Item::At(members);
    m_rest = members.subspan(m_value.GetBytes().size());
}

Item FindMember(const Array& object, std::string_view name)
{
    for (auto member = BeginPairs(object); member; member.Next())
    {
        if (member.GetKey().GetTag() == Tag::String && member.GetKey().GetText() == name)
            return member.GetValue();
    }
    return {};
}

bool BlobReader::ReadWideString(Bytes& units)
{
    const Item item = Expect(Tag::WideString);
    if (item)
        units = GetCharacters(item, sizeof(char16_t));
    return Skip(item.GetBytes().size());
}

bool BlobReader::ReadArrayHeader(uint64_t& count)
{
    const Item item = Expect(Tag::Array);
    if (item)
        count = item.GetSequence().count;
    return Skip(std::min(SequenceHeadSize, item.GetBytes().size()));
}

Item BlobReader::ReportUnexpected(Tag expected) const
{
    const Item unbounded(m_rest);
    if (m_rest.size() < ScalarSize)
        ReportEndOfStream(ScalarSize);
    else if (unbounded.GetTag() != expected)
        ReportWrongTag(expected, unbounded.GetTag());
    else if (const Item item = Item::At(m_rest))
        return item;
    else
        ReportEndOfStream(GetPayloadSize(expected, unbounded.GetWord()));
    return {};
}

} // namespace Nerovast::Blob
