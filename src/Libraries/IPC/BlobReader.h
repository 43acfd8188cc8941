// The one door for bytes from the host. Whatever they hold, and even while the host keeps changing them,
// nothing here reads outside the span it was given, and every span it hands out lies inside that one.
#pragma once

#include "Libraries/Foundation/Utility.h"
#include "Libraries/IPC/Blob.h"

#include <Nerovast/Compiler.h>

#include <span>
#include <string_view>

namespace Nerovast::Blob
{

using Bytes = std::span<const uint8_t>;

/// The contents of an array or object.
struct Array
{
    Bytes values;
    uint64_t count = 0; ///< As the sender states it: nothing may be sized by it.
};

/// The payload size that a value claims by its tag and first word; UINT64_MAX when that is beyond counting.
/// An unknown tag is reported and has no payload.
uint64_t GetPayloadSize(Tag tag, uint64_t firstWord);

/// The same with the tag.
uint64_t GetValueSize(Tag tag, uint64_t firstWord);

/// One whole value, or none. What a value does not have reads as zero or empty.
class Item
{
public:
    Item() = default;

    /// `bytes` must come from GetBytes().
    explicit Item(Bytes bytes) : m_bytes(bytes) {}

    /// The value at the start of `stream`; none when it does not lie wholly inside.
    static Item At(Bytes stream)
    {
        // Sized here without a call for the kinds that make up nearly every message, and for the end of a
        // run; the rest, and a stream too short for a tag and a word, take the general path.
        if (stream.size() < ScalarSize)
            return stream.empty() ? Item() : AtAnyKind(stream);
        const uint64_t tag = LoadUnaligned<uint64_t>(stream.data());
        if (IsScalar(tag))
            return Item(stream.first(ScalarSize));

        // The word is compared with the stream before any arithmetic, so that nothing can overflow.
        const uint64_t word = LoadUnaligned<uint64_t>(stream.data() + WordSize);
        uint64_t size = UINT64_MAX;
        switch (static_cast<Tag>(tag))
        {
        case Tag::String:
            if (word < stream.size())
                size = ScalarSize + RoundUpToWord(word);
            break;
        case Tag::Array:
        case Tag::Object:
            if (word <= stream.size() && word >= SequenceHeadSize - WordSize)
                size = WordSize + RoundUpToWord(word);
            break;
        default:
            return AtAnyKind(stream);
        }
        return size <= stream.size() ? Item(stream.first(size)) : Item();
    }

    explicit operator bool() const { return !m_bytes.empty(); }
    Bytes GetBytes() const { return m_bytes; }

    Tag GetTag() const { return static_cast<Tag>(LoadWord(0)); }
    uint64_t GetWord() const { return LoadWord(1); }

    /// The tag and the first word with one look at the bounds, for the reads on every script argument.
    struct Scalar
    {
        Tag tag;
        uint64_t word;
    };
    Scalar GetScalar() const
    {
        if (m_bytes.size() >= ScalarSize) [[likely]]
            return {static_cast<Tag>(LoadUnaligned<uint64_t>(m_bytes.data())),
                    LoadUnaligned<uint64_t>(&m_bytes[WordSize])};
        return {GetTag(), 0};
    }

    std::string_view GetText() const
    {
        if (m_bytes.size() < ScalarSize ||
            static_cast<Tag>(LoadUnaligned<uint64_t>(m_bytes.data())) != Tag::String)
            return {};
        const uint64_t length = LoadUnaligned<uint64_t>(&m_bytes[WordSize]);
        const auto* characters = reinterpret_cast<const char*>(m_bytes.data()) + ScalarSize;
        return length <= m_bytes.size() - ScalarSize ? std::string_view(characters, length)
                                                     : std::string_view();
    }

    Array GetSequence() const
    {
        const Tag tag = GetTag();
        if ((tag != Tag::Array && tag != Tag::Object) || m_bytes.size() < SequenceHeadSize)
            return {};
        return {m_bytes.subspan(SequenceHeadSize), LoadWord(2)};
    }

    static constexpr uint64_t ScalarSize = 2 * WordSize;       // Tag and one word.
    static constexpr uint64_t SequenceHeadSize = 3 * WordSize; // Tag, size and count.

private:
    static bool IsScalar(uint64_t tag)
    {
        constexpr uint64_t scalars = 1 << uint64_t(Tag::Null) | 1 << uint64_t(Tag::Boolean) |
                                     1 << uint64_t(Tag::Integer) | 1 << uint64_t(Tag::UInteger) |
                                     1 << uint64_t(Tag::Number) | 1 << uint64_t(Tag::Reserved) |
                                     1 << uint64_t(Tag::Byte) | 1 << uint64_t(Tag::UByte);
        return tag < 64 && (scalars >> tag & 1) != 0;
    }

    static Item AtAnyKind(Bytes stream);

    uint64_t LoadWord(uint64_t index) const
    {
        return (index + 1) * WordSize <= m_bytes.size() ? LoadUnaligned<uint64_t>(&m_bytes[index * WordSize])
                                                        : 0;
    }

    Bytes m_bytes;
};

/// Walks a run of values without descending into them. A malformed value ends the walk.
class BlobIterator
{
public:
    explicit BlobIterator(Bytes values) : m_rest(values), m_item(Item::At(values)) {}

    explicit operator bool() const { return bool(m_item); }
    Item Get() const { return m_item; }
    void Next() { *this = BlobIterator(m_rest.subspan(m_item.GetBytes().size())); }

private:
    Bytes m_rest;
    Item m_item;
};

/// The same for the members of an object. A key without a value ends the walk.
class BlobPairIterator
{
public:
    explicit BlobPairIterator(Bytes members);

    explicit operator bool() const { return bool(m_value); }
    Item GetKey() const { return m_key; }
    Item GetValue() const { return m_value; }
    Bytes GetRest() const { return m_rest; }
    void Next() { *this = BlobPairIterator(m_rest); }

private:
    Item m_key;
    Item m_value;
    Bytes m_rest;
};

inline BlobIterator BeginValues(const Array& array) { return BlobIterator(array.values); }
inline BlobPairIterator BeginPairs(const Array& object) { return BlobPairIterator(object.values); }

/// The value of the first member whose key is the String `name`.
Item FindMember(const Array& object, std::string_view name);

/// Reads values of expected types one after the other. A read that fails reports an assertion, returns
/// false, and changes neither its outputs nor the position.
class BlobReader
{
public:
    explicit BlobReader(Bytes stream) : m_rest(stream) {}

    bool ReadBoolean(bool& value) { return ReadAs(Tag::Boolean, value); }
    bool ReadInteger(int32_t& value) { return ReadAs(Tag::Integer, value); }
    bool ReadUInteger(uint32_t& value) { return ReadAs(Tag::UInteger, value); }
    bool ReadUByte(uint8_t& value) { return ReadAs(Tag::UByte, value); }

    /// Both point into the stream, and have no terminator. Wide text need not be aligned: copy it.
    bool ReadString(std::string_view& text)
    {
        // The bounds of Item::At() and GetText(), looked at once: every script message reads two texts.
        if (m_rest.size() >= Item::ScalarSize && LoadTag() == Tag::String)
        {
            const uint64_t length = LoadUnaligned<uint64_t>(&m_rest[WordSize]);
            if (length < m_rest.size() && Item::ScalarSize + RoundUpToWord(length) <= m_rest.size())
            {
                text = {reinterpret_cast<const char*>(m_rest.data()) + Item::ScalarSize, length};
                return Skip(Item::ScalarSize + RoundUpToWord(length));
            }
        }
        ReportUnexpected(Tag::String);
        return false;
    }
    bool ReadWideString(Bytes& units);

    /// Steps into the array: the next read takes its first element.
    bool ReadArrayHeader(uint64_t& count);

    /// The next value, whatever its type, without moving.
    Item Peek() const { return Item::At(m_rest); }

private:
    /// For the scalar types alone, whose values are a tag and one word.
    template <class T>
    bool ReadAs(Tag expected, T& value)
    {
        if (m_rest.size() >= Item::ScalarSize && LoadTag() == expected)
        {
            value = static_cast<T>(LoadUnaligned<uint64_t>(&m_rest[WordSize]));
            return Skip(Item::ScalarSize);
        }
        ReportUnexpected(expected);
        return false;
    }

    Tag LoadTag() const { return static_cast<Tag>(LoadUnaligned<uint64_t>(m_rest.data())); }

    Item Expect(Tag expected) const
    {
        // The tag first: a value of another type must not be sized, which may report an unknown tag.
        if (m_rest.size() >= Item::ScalarSize && Item(m_rest).GetTag() == expected)
        {
            if (const Item item = Item::At(m_rest))
                return item;
        }
        return ReportUnexpected(expected);
    }

    /// Says why the next value is not one of the type `expected`.
    NEROVAST_COLD Item ReportUnexpected(Tag expected) const;

    bool Skip(uint64_t size)
    {
        m_rest = m_rest.subspan(size);
        return size != 0;
    }

    Bytes m_rest;
};

} // namespace Nerovast::Blob
