/*
 * Runs the game's handlers for the messages of the page, and is itself the binder through which
 * they read arguments and send results. A dispatch lends it the message for as long as the
 * handlers run. GetArgument and the container functions push items onto a stack of values, and
 * each Read consumes the top one. A value of the wrong type leaves its target unchanged and
 * records an error; Run sends the errors to the page once the handler is done. A call id of 0
 * means that nobody waits for a result.
 */
#include "Binding/JStoNativeBinder.h"

#include "Libraries/Foundation/Logger.h"

#include <bit>
#include <cmath>
#include <limits>

namespace Nerovast::UI
{
namespace
{

using Access = Detail::ValueAccess;

constexpr uint32_t ConversionErrorCode = 1;

/// Truncates toward zero; NaN and numbers that do not fit give the lowest value.
template <class Integer>
Integer Truncate(double number)
{
    // The limit is a power of two and so exact as a double, which the highest int64_t is not. For
    // int32_t, 3.9 gives 3, -3.9 gives -3, and 2147483648 gives -2147483648. NaN fails both
    // comparisons.
    constexpr Integer lowest = std::numeric_limits<Integer>::min();
    constexpr auto limit = -static_cast<double>(lowest);
    return number >= -limit && number < limit ? static_cast<Integer>(number) : lowest;
}

/// Rounds as the processor does, also where the language leaves the cast undefined.
float RoundToFloat(double number)
{
    // Halfway between the largest float and 2 to the power of 128. From there on rounding goes to
    // infinity, while smaller numbers still round to the largest float. NaN fails the comparison
    // and passes through the cast.
    constexpr double roundsToInfinity = 0x1.ffffffp127;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (std::abs(number) >= roundsToInfinity)
        return number > 0 ? infinity : -infinity;
    return static_cast<float>(number);
}

template <class T>
void PopIfAny(Vector<T>& stack)
{
    // An End without its Begin finds the stack empty, where pop_back would be undefined.
    if (!stack.empty())
        stack.pop_back();
}

} // namespace

/// Lends the binder one message, and takes back everything that points into it.
class JStoNativeBinder::Dispatch : Pinned
{
public:
    Dispatch(JStoNativeBinder& binder, CurrentMessage message, double callId) : m_binder(binder)
    {
        binder.m_dispatch = message;
        binder.m_callId = callId;
    }

    ~Dispatch()
    {
        // Runs also when a handler raises, so that no item or iterator is left pointing into a
        // message that is gone.
        m_binder.m_dispatch.reset();
        m_binder.m_resultOpen = false;
        m_binder.m_values.Clear();
        m_binder.m_arrays.clear();
        m_binder.m_maps.clear();
    }

private:
    JStoNativeBinder& m_binder;
};

JStoNativeBinder::JStoNativeBinder() = default;

bool JStoNativeBinder::DispatchCall(std::string_view name, const Array* arguments, double callId)
{
    const Dispatch dispatch(*this, {name, arguments}, callId);
    return m_handlers.RunCallHandler(name, [this](IEventHandler& handler) { Run(handler); });
}

bool JStoNativeBinder::DispatchEvent(std::string_view name, const Array* arguments)
{
    // With the id of 0, BeginResult gives null and SendVoidResult sends nothing.
    const Dispatch dispatch(*this, {name, arguments}, 0);
    return m_handlers.ForEachEventHandler(name, [this](IEventHandler& handler) { Run(handler); });
}

void JStoNativeBinder::Run(IEventHandler& handler)
{
    try
    {
        handler.Invoke(this);
    }
    catch (...)
    {
        SettleRaise();
        throw;
    }
    // Done after each handler, so that the next one of the same event starts with an empty list.
    if (HasErrors())
        ReportErrors();
}

// What a handler got to before it raised is its call's alone: the page hears its errors under its id, and
// a result it began, which nobody can end now, goes. The next call starts as if none of this had happened.
void JStoNativeBinder::SettleRaise()
{
    NEROVAST_LOG(Debug, "The handler of ", m_dispatch->name, " raised",
                 m_resultOpen ? ", which drops the result that it began" : "");
    // The unfinished result goes first, because the report begins an event of its own.
    if (std::exchange(m_resultOpen, false))
        AbandonEvent();
    if (HasErrors())
        ReportErrors();
}

void JStoNativeBinder::ReportErrors()
{
    // Cleared also when the report runs out of memory: the errors were this call's.
    const ScopeExit cleared([this] { m_errors.clear(); });
    // The page gets the call's id and a list of maps, each with the code under "first" and the
    // text under "second". The numbers given to the Begin functions have to match what is bound
    // after them.
    BeginEvent("_OnError", 2);
    Bind(m_callId);
    BeginArray(m_errors.size());
    for (const Error& error : m_errors)
    {
        BeginMap(2);
        Bind("first");
        Bind(error.code);
        Bind("second");
        Bind(error.text.c_str());
        EndMap();
    }
    EndArray();
    EndEvent();
}

void JStoNativeBinder::TriggerEvent(const char* name)
{
    BeginEvent(name, 0);
    EndEvent();
}

void JStoNativeBinder::OnBindingsCleared(bool clearHandlers)
{
    if (clearHandlers)
        m_handlers.Clear();
}

void JStoNativeBinder::AddError(uint32_t code, std::string_view message)
{
    m_errors.push_back({static_cast<int32_t>(code), String(message)});
}

Binder* JStoNativeBinder::GetArgument(int index)
{
    // Kept for the text of conversion errors, also those found deep inside this argument.
    m_argumentIndex = static_cast<uint32_t>(index);
    if (const Array* arguments = m_dispatch ? m_dispatch->arguments : nullptr)
        m_values.Push(Access::ElementAt(*arguments, m_argumentIndex));
    return this;
}

Binder* JStoNativeBinder::BeginResult()
{
    // After a failed conversion the page gets the error report instead of a result. The caller
    // must check for null before it binds anything.
    if (m_callId == 0 || HasErrors())
        return nullptr;
    BeginEvent("_Result", 2);
    Bind(m_callId);
    m_resultOpen = true;
    return this;
}

void JStoNativeBinder::EndResult()
{
    // Does nothing after a BeginResult that gave null, so no stray event is ended.
    if (std::exchange(m_resultOpen, false))
        EndEvent();
}

void JStoNativeBinder::SendVoidResult()
{
    if (m_callId == 0)
        return;
    BeginEvent("_Result", 1);
    Bind(m_callId);
    EndEvent();
}

// The reads take the tag and the word in one step. An item is whole or empty: it was checked when its array
// was made.

void JStoNativeBinder::Read(const char*& data, size_t& length)
{
    // The text is not copied: it lies in the message, and must not be used after the handler has
    // returned.
    const Blob::Item source = Consume();
    if (Expect(source.GetTag(), ValueType::String))
    {
        const std::string_view text = source.GetText();
        data = text.data();
        length = text.size();
    }
}

void JStoNativeBinder::Read(bool& value)
{
    if (const auto [tag, word] = Consume().GetScalar(); Expect(tag, ValueType::Boolean))
        value = word != 0;
}

void JStoNativeBinder::Read(signed char& value)
{
    if (const auto [tag, word] = Consume().GetScalar(); Expect(tag, ValueType::Byte))
        value = static_cast<signed char>(word);
}

void JStoNativeBinder::Read(unsigned char& value)
{
    if (const auto [tag, word] = Consume().GetScalar(); Expect(tag, ValueType::UByte))
        value = static_cast<unsigned char>(word);
}

void JStoNativeBinder::Read(int& value)
{
    const auto [tag, word] = Consume().GetScalar();
    // A number is truncated, and an unsigned integer keeps its bits, so 4294967295 becomes -1.
    // Expect comes last because it records an error for a tag that it refuses.
    if (tag == Blob::Tag::Number)
        value = Truncate<int32_t>(std::bit_cast<double>(word));
    else if (tag == Blob::Tag::UInteger || Expect(tag, ValueType::Integer))
        value = static_cast<int32_t>(word);
}

void JStoNativeBinder::Read(unsigned int& value)
{
    const auto [tag, word] = Consume().GetScalar();
    // Goes through 64 bits so that numbers outside the range wrap around: -1 gives 4294967295, and
    // 4294967296 gives 0.
    if (tag == Blob::Tag::Number)
        value = static_cast<uint32_t>(Truncate<int64_t>(std::bit_cast<double>(word)));
    else if (Expect(tag, ValueType::UInteger))
        value = static_cast<uint32_t>(word);
}

inline std::optional<double> JStoNativeBinder::ConsumeNumber()
{
    // The word is cast to its 32-bit type before it becomes a double, as the same low bits mean -1
    // in one and 4294967295 in the other.
    const auto [tag, word] = Consume().GetScalar();
    switch (tag)
    {
    case Blob::Tag::Integer:
        return static_cast<int32_t>(word);
    case Blob::Tag::UInteger:
        return static_cast<uint32_t>(word);
    default:
        if (Expect(tag, ValueType::Number))
            return std::bit_cast<double>(word);
        return std::nullopt;
    }
}

void JStoNativeBinder::Read(double& value)
{
    if (const auto number = ConsumeNumber())
        value = *number;
}

void JStoNativeBinder::Read(float& value)
{
    if (const auto number = ConsumeNumber())
        value = RoundToFloat(*number);
}

bool JStoNativeBinder::MatchTypeName(const char* typeName)
{
    // Only looks at the object, which has to stay on the stack while its properties are read.
    if (!Expect(GetPending(), ValueType::Object))
        return false;

    const Blob::Item member = Blob::FindMember(GetPending().GetSequence(), TypeNameProperty);
    if (Access::MakeValue(member) == typeName)
        return true;
    AddConversionError(OrEmpty(typeName),
                       member.GetTag() == Blob::Tag::String ? member.GetText() : "Unknown");
    return false;
}

bool JStoNativeBinder::ReadProperty(const char* name)
{
    // False means that nothing was pushed, so the caller must not read. A missing or null member
    // is no error, and the target keeps its value.
    if (!name || GetReadValueType() != ValueType::Object)
        return false;
    const Blob::Item member = Blob::FindMember(GetPending().GetSequence(), name);
    if (member.GetTag() == Blob::Tag::Null)
        return false;
    m_values.Push(member);
    return true;
}

// A Begin that fails still opens an empty container, so that its End does not close the one around it.

size_t JStoNativeBinder::BeginReadArray()
{
    const Blob::Array array =
        Expect(GetPending(), ValueType::Array) ? GetPending().GetSequence() : Blob::Array();
    return m_arrays.emplace_back(Access::MakeArray(array)).GetSize();
}

void JStoNativeBinder::ReadArrayElement(size_t index)
{
    // Without an open array an empty item is pushed, so that the Read that follows consumes this
    // and not the value beneath.
    m_values.Push(m_arrays.empty() ? Blob::Item() : Access::ElementAt(m_arrays.back(), index));
}

void JStoNativeBinder::EndReadArray()
{
    // Takes the array itself, which Begin left on the stack. Each element pushed since has to be
    // consumed by now, or one of them would go in its place.
    Consume();
    PopIfAny(m_arrays);
}

size_t JStoNativeBinder::BeginReadMap()
{
    const Blob::Array map =
        Expect(GetPending(), ValueType::Object) ? GetPending().GetSequence() : Blob::Array();
    m_maps.push_back(Blob::BeginPairs(map));
    return CountMembers(map);
}

void JStoNativeBinder::ReadMapEntry()
{
    Blob::BlobPairIterator none({});
    Blob::BlobPairIterator& entry = m_maps.empty() ? none : m_maps.back();
    // The value goes first so that the key ends on top: the caller reads the key, then the value.
    m_values.Push(entry.GetValue());
    m_values.Push(entry.GetKey());
    entry.Next();
}

void JStoNativeBinder::EndReadMap()
{
    Consume();
    PopIfAny(m_maps);
}

bool JStoNativeBinder::ReportTypeMismatch(Blob::Tag tag, ValueType expected)
{
    AddConversionError(GetValueTypeName(expected), GetValueTypeName(GetValueType(tag)));
    return false;
}

void JStoNativeBinder::AddConversionError(std::string_view expected, std::string_view received)
{
    // For example: "Wrong type - expected Player, got Unknown while converting argument 0 for
    // handler move".
    String text = "Wrong type - expected ";
    text.append(expected).append(", got ").append(received);
    text.append(" while converting argument ").append(std::to_string(m_argumentIndex));
    if (m_dispatch)
        text.append(" for handler ").append(m_dispatch->name);

    NEROVAST_LOG(Warning, "Argument conversion failed: ", text);
    AddError(ConversionErrorCode, text);
}

} // namespace Nerovast::UI
