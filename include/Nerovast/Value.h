// Views of the values that a page sent. They read the host's message in place, so none of them may be kept
// beyond the callback that received it. What is missing or malformed is a value without data, of type Null.
#pragma once

#include <Nerovast/Compiler.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Nerovast::UI
{

class Array;
class Object;

namespace Detail
{
struct KeyCache;
struct ValueAccess;

struct ValueDeleter
{
    void operator()(uint64_t* offsets) const;
    void operator()(KeyCache* cache) const;
};
} // namespace Detail

/// A host may send other types too; they have no getter.
enum class ValueType : uint32_t
{
    Null = 0,
    Boolean = 1,
    Integer = 2,
    UInteger = 3,
    Number = 4,
    String = 5,
    Array = 6,
    Object = 7,
    Byte = 10,
    UByte = 11,
};

class NEROVAST_API Value
{
public:
    Value() = default;
    Value(const Value&) = default;
    Value& operator=(const Value&) = default;
    virtual ~Value();

    ValueType GetType() const;

    // These do not convert. For a value of another type they are safe, but their result means nothing.

    bool ToBoolean() const;
    int ToInteger() const;
    unsigned int ToUInteger() const;
    signed char ToByte() const;
    unsigned char ToUByte() const;
    double ToNumber() const;

    /// Copies the text with a terminator. False when it had to be cut.
    bool ToString(char* buffer, size_t size) const;

    /// Both point at the text where it lies, without a terminator.
    void ToString(const char*& data, size_t& length) const;
    void ToCharBuffer(const char*& data, size_t& length) const;

    Array ToArray() const;
    Object ToObject() const;

    // For a value of another type these report an assertion, and give zero or leave their outputs alone.

    bool ToBooleanChecked() const;
    int ToIntegerChecked() const;
    unsigned int ToUIntegerChecked() const;
    signed char ToByteChecked() const;
    unsigned char ToUByteChecked() const;
    double ToNumberChecked() const;
    bool ToStringChecked(char* buffer, size_t size) const;
    void ToCharBufferChecked(const char*& data, size_t& length) const;
    Array ToArrayChecked() const;
    Object ToObjectChecked() const;

    /// Whether this is a String with exactly that text.
    bool operator==(const char* text) const;

private:
    friend struct Detail::ValueAccess;
    std::span<const uint8_t> m_item;
};

/// Costs one walk over its elements when it is made, and nothing to index.
class NEROVAST_API Array
{
public:
    Array(const Array& other);
    Array(Array&& other) noexcept;
    virtual ~Array();

    size_t GetSize() const;
    Value operator[](size_t index) const;

private:
    friend struct Detail::ValueAccess;
    Array(std::span<const uint8_t> values, uint64_t count);

    std::span<const uint8_t> m_values;
    size_t m_size = 0;
    std::unique_ptr<uint64_t[], Detail::ValueDeleter> m_offsets;
};

/// Visits the members of an object in the order they were sent. It points at the member's value.
class NEROVAST_API ObjectIterator
{
public:
    const Value& operator*() const;
    const Value* operator->() const;
    Value Key() const;

    ObjectIterator& operator++();
    bool operator==(const ObjectIterator& other) const;
    bool operator!=(const ObjectIterator& other) const;

private:
    friend class Object;
    explicit ObjectIterator(std::span<const uint8_t> members);

    Value m_key;
    Value m_value;
    const uint8_t* m_position = nullptr;
    std::span<const uint8_t> m_rest;
};

/// Looks a member up by walking, and remembers the ones it has found.
class NEROVAST_API Object
{
public:
    Object(const Object& other);
    virtual ~Object();

    size_t GetSize() const;
    Value operator[](const char* key) const;

    ObjectIterator begin() const;
    ObjectIterator end() const;

private:
    friend struct Detail::ValueAccess;
    Object(std::span<const uint8_t> members, uint64_t count);

    std::span<const uint8_t> m_members;
    uint64_t m_count;
    std::unique_ptr<Detail::KeyCache, Detail::ValueDeleter> m_cache;
};

} // namespace Nerovast::UI
