// Values and messages as they travel, held as plain strings of bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace StandIn::Wire
{

/// One encoded value, or several in a row. The C++ type chooses the tag.
struct Value
{
    Value() = default;
    Value(bool value);
    Value(int32_t value);
    Value(uint32_t value);
    Value(double value);
    Value(const std::string& text);
    Value(const std::wstring& text);
    Value(const char* text) : Value(std::string(text)) {}
    Value(const wchar_t* text) : Value(std::wstring(text)) {}

    std::string bytes;
};

using Values = std::vector<Value>;

/// Bare 64-bit words, for the tags without a constructor and for malformed values.
Value Words(std::initializer_list<uint64_t> words);
Value Join(const Values& values);

inline Value Null() { return Words({0, 0}); }
inline Value Byte(int8_t value) { return Words({10, static_cast<uint64_t>(value)}); }
inline Value UByte(uint8_t value) { return Words({11, value}); }

/// The count is that of the values unless given.
Value Array(const Values& values, std::optional<uint64_t> count = {});
Value Object(const Values& keysAndValues);

/// A String that holds a record byte for byte.
template <class Record>
Value Raw(const Record& record)
{
    return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

/// A String that holds further values, as script calls and events do.
inline Value Packed(const Values& values) { return Join(values).bytes; }

/// Takes values one after the other. Raises std::runtime_error at one that is not what was asked for.
class Reader
{
public:
    explicit Reader(std::string bytes) : m_bytes(std::move(bytes)) {}

    bool Bool() { return Tagged(1) != 0; }
    int32_t Int() { return static_cast<int32_t>(Tagged(2)); }
    uint32_t UInt() { return static_cast<uint32_t>(Tagged(3)); }
    double Number();
    std::string Text() { return Take(Tagged(5)); }
    std::wstring WideText();

    /// Steps into an array or object and returns its count.
    uint64_t Enter();

    template <class Record>
    Record Raw()
    {
        Record record{};
        Text().copy(reinterpret_cast<char*>(&record), sizeof(record));
        return record;
    }

    uint64_t Word();
    std::string Take(uint64_t size);
    bool AtEnd() const { return m_position == m_bytes.size(); }

private:
    uint64_t Tagged(uint64_t tag);

    std::string m_bytes;
    size_t m_position = 0;
};

struct Message
{
    /// The count is that of the arguments unless given.
    Message(int32_t id, const Values& arguments = {}, std::optional<uint64_t> count = {});

    /// Nothing for a frame that the sender could not complete.
    static std::optional<Message> Decode(std::string node);
    std::string Encode() const;

    Reader Read() const { return Reader(arguments); }
    bool operator==(const Message&) const = default;

    int32_t id;
    uint64_t count;
    std::string arguments;
};

std::ostream& operator<<(std::ostream& out, const Message& message);

} // namespace StandIn::Wire
