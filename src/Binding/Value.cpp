/*
 * Reads typed script values out of the bytes of a message. A Value holds the span of one item, tag
 * included, and its conversions interpret that span on demand. Array and Object view longer spans
 * and add an index, a table of offsets or a cache of found keys. Both indexes are optional: when
 * memory for one runs short, lookups walk the bytes instead. What they return still views the
 * message, so it must not outlive it.
 */
#include "Binding/ValueAccess.h"
#include "Libraries/Foundation/Logger.h"
#include "Libraries/Foundation/Memory.h"

#include <algorithm>
#include <bit>

namespace Nerovast::UI
{

using Access = Detail::ValueAccess;

struct Detail::KeyCache : Map<String, Value>
{
};

void Detail::ValueDeleter::operator()(uint64_t* offsets) const { MemoryManagement::Deallocate(offsets, {}); }
void Detail::ValueDeleter::operator()(KeyCache* cache) const { Deleter()(cache); }

namespace
{

// Games key their memory reports on these, so they do not follow this file.
constexpr AllocationTag OffsetsTag{"EventArgumentsImpl", 314};
constexpr AllocationTag CopiedOffsetsTag{"EventArgumentsImpl", 333};
constexpr AllocationTag CacheTag{"EventArgumentsImpl", 395};
constexpr AllocationTag CopiedCacheTag{"EventArgumentsImpl", 403};

uint64_t* TryAllocateOffsets(size_t count, AllocationTag tag)
{
    void* block =
        count ? MemoryManagement::Allocate(count * sizeof(uint64_t), {}, tag.file, tag.line) : nullptr;
    return static_cast<uint64_t*>(block);
}

// A mismatch yields what ReportAssertion returns, so the checked conversions go on to read the
// value only when that is true, and otherwise fall back.
bool Check(const Value& value, ValueType expected)
{
    using enum ValueType;
    const bool isWholeNumber =
        expected == Integer || expected == UInteger || expected == Byte || expected == UByte;
    return value.GetType() == expected ||
           ReportAssertion("Value is not of expected type", "expected type ", GetValueTypeName(expected),
                           isWholeNumber ? ",  got type " : ", got type ", GetValueTypeName(value.GetType()));
}

} // namespace

// A tag of 2^32 + 2 cut to its low half would be 2, the place of Integer in the names below;
// saturated, it becomes UINT32_MAX and is named Unknown.
ValueType GetValueType(Blob::Tag tag)
{
    // Saturated, so that no unknown tag can pose as a known one by its low half.
    return static_cast<ValueType>(std::min<uint64_t>(static_cast<uint64_t>(tag), UINT32_MAX));
}

const char* GetValueTypeName(ValueType type)
{
    static constexpr const char* Names[] = {"Null",   "Boolean", "Integer", "UInteger",
                                            "Number", "String",  "Array",   "Object"};
    const auto index = static_cast<uint32_t>(type);
    return index < std::size(Names) ? Names[index] : "Unknown";
}

// Over three readable pairs, a claimed count of 5 gives 3 and a claimed count of 2 gives 2.
size_t CountMembers(const Blob::Array& object)
{
    size_t count = 0;
    for (auto member = Blob::BeginPairs(object); member && count < object.count; member.Next())
        ++count;
    return count;
}

Value::~Value() = default;

ValueType Value::GetType() const { return GetValueType(Access::GetItem(*this)); }
bool Value::ToBoolean() const { return Access::GetItem(*this).GetWord() != 0; }
int Value::ToInteger() const { return static_cast<int>(ToUInteger()); }
unsigned int Value::ToUInteger() const { return static_cast<unsigned int>(Access::GetItem(*this).GetWord()); }
signed char Value::ToByte() const { return static_cast<signed char>(ToUInteger()); }
unsigned char Value::ToUByte() const { return static_cast<unsigned char>(ToUInteger()); }
// Takes the word's bits as a double and converts nothing: a word of 1 would come out near
// 4.9e-324, so the type has to be Number.
double Value::ToNumber() const { return std::bit_cast<double>(Access::GetItem(*this).GetWord()); }
Array Value::ToArray() const { return Access::MakeArray(Access::GetItem(*this).GetSequence()); }
Object Value::ToObject() const { return Access::MakeObject(Access::GetItem(*this).GetSequence()); }

// Cuts text that does not fit, and says so: "hello" into 4 bytes leaves "hel" and returns false,
// as the text and its terminator need 6. A size of 0 has no room even for the terminator, so
// nothing is written.
bool Value::ToString(char* buffer, size_t size) const
{
    if (size == 0)
        return false;
    const std::string_view text = Access::GetItem(*this).GetText();
    buffer[text.copy(buffer, size - 1)] = '\0';
    return text.size() < size;
}

void Value::ToString(const char*& data, size_t& length) const { ToCharBuffer(data, length); }

void Value::ToCharBuffer(const char*& data, size_t& length) const
{
    const std::string_view text = Access::GetItem(*this).GetText();
    data = text.data();
    length = text.size();
}

bool Value::ToBooleanChecked() const { return Check(*this, ValueType::Boolean) && ToBoolean(); }
int Value::ToIntegerChecked() const { return Check(*this, ValueType::Integer) ? ToInteger() : 0; }
unsigned int Value::ToUIntegerChecked() const { return Check(*this, ValueType::UInteger) ? ToUInteger() : 0; }
signed char Value::ToByteChecked() const { return Check(*this, ValueType::Byte) ? ToByte() : 0; }
unsigned char Value::ToUByteChecked() const { return Check(*this, ValueType::UByte) ? ToUByte() : 0; }
double Value::ToNumberChecked() const { return Check(*this, ValueType::Number) ? ToNumber() : 0.0; }
Array Value::ToArrayChecked() const { return (Check(*this, ValueType::Array) ? *this : Value()).ToArray(); }
Object Value::ToObjectChecked() const
{
    return (Check(*this, ValueType::Object) ? *this : Value()).ToObject();
}

bool Value::ToStringChecked(char* buffer, size_t size) const
{
    return Check(*this, ValueType::String) && ToString(buffer, size);
}

// Leaves both outputs untouched when the check fails, so callers should set them beforehand.
void Value::ToCharBufferChecked(const char*& data, size_t& length) const
{
    if (Check(*this, ValueType::String))
        ToCharBuffer(data, length);
}

bool Value::operator==(const char* text) const
{
    return text && GetType() == ValueType::String && Access::GetItem(*this).GetText() == text;
}

Blob::Item Access::WalkTo(const Array& array, size_t index)
{
    // There was no memory for the table, which costs time but loses nothing.
    Blob::BlobIterator element(array.m_values);
    while (index-- > 0)
        element.Next();
    return element.Get();
}

Array::Array(std::span<const uint8_t> values, uint64_t count)
{
    const Blob::Array sequence{values, count};
    // The bound keeps a false count from asking for much memory: 1000 claimed elements over 64
    // words of values get 64 entries.
    m_offsets.reset(TryAllocateOffsets(Access::CountBound(sequence), OffsetsTag));
    // Entries hold offsets in 32 bits, so longer values go without a table and are walked. This
    // has to be settled before Index, which fills the table it finds while it counts the real
    // elements.
    if (!Access::CanIndex(values))
        m_offsets.reset();
    Access::Index(*this, sequence);
}

// The entries are offsets from the start of the values, not addresses, so they hold for the copy
// too. Without memory for its own table, the copy walks.
Array::Array(const Array& other)
    : m_values(other.m_values), m_size(other.m_size),
      m_offsets(TryAllocateOffsets(other.m_offsets ? m_size : 0, CopiedOffsetsTag))
{
    if (m_offsets)
        std::copy_n(other.m_offsets.get(), m_size, m_offsets.get());
}

Array::Array(Array&& other) noexcept = default;
Array::~Array() = default;

size_t Array::GetSize() const { return m_size; }

Value Array::operator[](size_t index) const { return Access::MakeValue(Access::ElementAt(*this, index)); }

void ArgumentTable::Reserve(uint64_t count)
{
    // The old table goes first: the game's allocator may have room for only one.
    Access::SetTable(m_array, nullptr);
    Access::SetTable(m_array, TryAllocateOffsets(count, OffsetsTag));
    // A failure leaves a capacity of 0, so the next message with arguments tries again. Old
    // entries need no copying, as Index writes new ones.
    m_capacity = Access::HasTable(m_array) ? count : 0;
}

Object::Object(std::span<const uint8_t> members, uint64_t count)
    : m_members(members), m_count(count),
      m_cache(members.empty() ? nullptr : TryMake<Detail::KeyCache>(CacheTag).release())
{
}

Object::Object(const Object& other)
    : m_members(other.m_members), m_count(other.m_count),
      m_cache(other.m_cache ? TryMake<Detail::KeyCache>(CopiedCacheTag, *other.m_cache).release() : nullptr)
{
}

Object::~Object() = default;

size_t Object::GetSize() const { return CountMembers({m_members, m_count}); }

// Only found members enter the cache, so a missing key is searched for again each time. The lookup
// is const and yet writes to the cache, so threads that share an Object need a lock.
Value Object::operator[](const char* key) const
{
    if (!key)
        return {};
    if (m_cache)
    {
        if (const auto known = m_cache->find(key); known != m_cache->end())
            return known->second;
    }

    const Blob::Item found = Blob::FindMember({m_members, m_count}, key);
    if (found && m_cache)
        m_cache->emplace(key, Access::MakeValue(found));
    return Access::MakeValue(found);
}

ObjectIterator Object::begin() const { return ObjectIterator(m_members); }
ObjectIterator Object::end() const { return ObjectIterator(m_members.last(0)); }

// Steps once to load the first pair, so an object without members begins equal to end().
ObjectIterator::ObjectIterator(std::span<const uint8_t> members) : m_rest(members) { ++*this; }

const Value& ObjectIterator::operator*() const { return m_value; }
const Value* ObjectIterator::operator->() const { return &m_value; }
Value ObjectIterator::Key() const { return m_key; }
bool ObjectIterator::operator==(const ObjectIterator& other) const { return m_position == other.m_position; }
bool ObjectIterator::operator!=(const ObjectIterator& other) const { return m_position != other.m_position; }

ObjectIterator& ObjectIterator::operator++()
{
    const Blob::BlobPairIterator member(m_rest);
    if (!member)
    {
        // Jumps to the end of the bytes, where end() stands, even if an unreadable rest remains:
        // for 100 bytes at address 1000 both positions are 1100, so the loop stops.
        m_rest = m_rest.last(0);
        m_position = m_rest.data();
        return *this;
    }

    m_key = Access::MakeValue(member.GetKey());
    m_value = Access::MakeValue(member.GetValue());
    m_position = member.GetValue().GetBytes().data();
    m_rest = member.GetRest();
    return *this;
}

} // namespace Nerovast::UI
