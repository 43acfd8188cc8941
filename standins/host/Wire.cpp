/*
 * Encodes values as 64-bit words and reads them back. A tag word is followed by a word that holds
 * a scalar or a length; text comes next, padded to whole words, while containers add a count and
 * their contents. The builders only concatenate such strings, so values nest freely. A Reader
 * moves forward through its own copy and raises at a wrong tag or a missing byte.
 */
#include "host/Wire.h"

#include <bit>
#include <ostream>
#include <stdexcept>

namespace StandIn::Wire
{
namespace
{

// Unsigned negation wraps, so this is the distance to the next multiple of 8: 5 gives 3, and 0 or
// 8 gives 0.
size_t GetPadding(size_t size) { return -size % 8; }

std::string Pad(std::string bytes)
{
    return bytes.append("\x0D\xF0\xAD\x0B\x0D\xF0\xAD", GetPadding(bytes.size()));
}

// The size covers itself and the count, hence the 16, but not the tag: two Ints take 32 bytes and
// give a size of 48.
Value Sequence(uint64_t tag, uint64_t count, const std::string& contents)
{
    Value value = Words({tag, 16 + contents.size(), count});
    value.bytes += contents;
    return value;
}

void Print(std::ostream& out, Reader in)
{
    while (!in.AtEnd())
    {
        const uint64_t tag = in.Word(), word = in.Word();
        out << " <" << tag << ">";
        if (tag == 5 || tag == 9)
        {
            const std::string text = in.Take(tag == 5 ? word : 2 * word);
            for (size_t i = 0; i < text.size(); i += tag == 5 ? 1 : 2)
                out << (text[i] >= ' ' ? text[i] : '.');
        }
        else if (tag == 6 || tag == 7)
        {
            out << "x" << in.Word() << "[";
            Print(out, Reader(in.Take(word - 16)));
            out << " ]";
        }
        else if (tag == 4)
            out << std::bit_cast<double>(word);
        else
            out << static_cast<int64_t>(word);
    }
}

} // namespace

Value::Value(bool value) : Value(Words({1, value})) {}
// The cast extends the sign, so -5 fills the upper half with ones; Reader::Int drops that half
// again.
Value::Value(int32_t value) : Value(Words({2, static_cast<uint64_t>(value)})) {}
Value::Value(uint32_t value) : Value(Words({3, value})) {}
Value::Value(double value) : Value(Words({4, std::bit_cast<uint64_t>(value)})) {}
Value::Value(const std::string& text) : bytes(Words({5, text.size()}).bytes + Pad(text)) {}

Value::Value(const std::wstring& text)
    : bytes(Words({9, text.size()}).bytes +
            Pad({reinterpret_cast<const char*>(text.data()), 2 * text.size()}))
{
}

Value Words(std::initializer_list<uint64_t> words)
{
    Value value;
    value.bytes.assign(reinterpret_cast<const char*>(words.begin()), 8 * words.size());
    return value;
}

Value Join(const Values& values)
{
    Value joined;
    for (const Value& value : values)
        joined.bytes += value.bytes;
    return joined;
}

Value Array(const Values& values, std::optional<uint64_t> count)
{
    return Sequence(6, count.value_or(values.size()), Join(values).bytes);
}

Value Object(const Values& keysAndValues)
{
    return Sequence(7, keysAndValues.size() / 2, Join(keysAndValues).bytes);
}

double Reader::Number() { return std::bit_cast<double>(Tagged(4)); }

std::wstring Reader::WideText()
{
    const std::string bytes = Take(2 * Tagged(9));
    std::wstring text(bytes.size() / 2, L'\0');
    std::memcpy(text.data(), bytes.data(), bytes.size());
    return text;
}

uint64_t Reader::Enter()
{
    if (const uint64_t tag = Word(); tag != 6 && tag != 7)
        throw std::runtime_error("expected an array or object, found tag " + std::to_string(tag));
    Word();
    return Word();
}

uint64_t Reader::Word()
{
    uint64_t word;
    std::memcpy(&word, Take(8).data(), 8);
    return word;
}

std::string Reader::Take(uint64_t size)
{
    // Rounding what is left down to whole words leaves room for the padding too: with 12 bytes
    // left, 8 may be taken but not 9. It also keeps the position within the bytes, so the
    // subtraction cannot wrap.
    if (size > (m_bytes.size() - m_position) / 8 * 8)
        throw std::runtime_error("a message ends too early");
    const size_t start = m_position;
    m_position += size + GetPadding(size);
    return m_bytes.substr(start, size);
}

uint64_t Reader::Tagged(uint64_t tag)
{
    if (const uint64_t found = Word(); found != tag)
        throw std::runtime_error("expected tag " + std::to_string(tag) + ", found " + std::to_string(found));
    return Word();
}

// In the initializers, arguments means the parameter, so the default count is the number of values
// and not of encoded bytes.
Message::Message(int32_t id, const Values& arguments, std::optional<uint64_t> count)
    : id(id), count(count.value_or(arguments.size())), arguments(Join(arguments).bytes)
{
}

std::optional<Message> Message::Decode(std::string node)
{
    Reader in(std::move(node));
    const uint64_t length = in.Word();
    if (length == 0)
        return {};

    Message message(in.Int());
    const uint64_t size = in.Word() == 6 ? in.Word() : 0;
    if (size != length - 24)
        throw std::runtime_error("a frame's length and its argument array disagree");
    message.count = in.Word();
    // A size below 16 wraps to a huge number here, which Take refuses.
    message.arguments = in.Take(size - 16);
    return message;
}

std::string Message::Encode() const
{
    // The length leaves out its own word: 16 bytes of id and 24 of array header make the 40.
    // Decode therefore expects the array's size to be 24 less than the length.
    return Join({Words({40 + arguments.size()}), id, Sequence(6, count, arguments)}).bytes;
}

std::ostream& operator<<(std::ostream& out, const Message& message)
{
    out << "message " << message.id << " x" << message.count << ":";
    Print(out, message.Read());
    return out;
}

} // namespace StandIn::Wire
