#pragma once

#include "Binding/HandlerRegistry.h"
#include "Binding/ValueAccess.h"

#include <Nerovast/Binder.h>

#include <optional>

namespace Nerovast::UI
{

/// The member that names the registered type of an object.
inline constexpr const char* TypeNameProperty = "__Type";

/// The values that a handler has still to read, the pending one on top. Every argument passes through here,
/// so the storage only ever grows, and out of line: a push is a compare and a store.
class ValueStack
{
public:
    ValueStack() : m_storage(UsualDepth) {}

    void Push(Blob::Item value)
    {
        if (m_depth == m_storage.size()) [[unlikely]]
            Grow();
        m_storage[m_depth++] = value;
    }

    /// Both give a value without data when the stack is empty.
    Blob::Item Top() const { return m_depth != 0 ? m_storage[m_depth - 1] : Blob::Item(); }
    Blob::Item Pop() { return m_depth != 0 ? m_storage[--m_depth] : Blob::Item(); }

    void Clear() { m_depth = 0; }

private:
    static constexpr size_t UsualDepth = 8;

    NEROVAST_COLD void Grow() { m_storage.resize(2 * m_storage.size()); }

    Vector<Blob::Item> m_storage; ///< Above the depth lie values of earlier reads, never looked at again.
    size_t m_depth = 0;
};

/// The reading half of a view's binder: runs the game's handlers, converts their arguments, and reports
/// results and errors to the page. Whoever dispatches keeps this object alive until the dispatch returns.
class JStoNativeBinder : public Binder, public ArgumentsBinder
{
public:
    virtual void BeginEvent(const char* name, size_t argumentCount) = 0;
    virtual void EndEvent() = 0;

    /// Drops the open event without a word: nothing of it goes out, and the next one begins cleanly.
    virtual void AbandonEvent() = 0;

    /// Both return whether a handler was found.
    bool DispatchCall(std::string_view name, const Array* arguments, double callId);
    bool DispatchEvent(std::string_view name, const Array* arguments);

    void TriggerEvent(const char* name);
    void OnBindingsReady() { TriggerEvent("_OnReady"); }
    void OnBindingsCleared(bool clearHandlers);

    /// The error reaches the page after the running handler, or else after the next one.
    void AddError(uint32_t code, std::string_view message);

    HandlerRegistry& GetHandlers() { return m_handlers; }

    /// Lent to the arguments of each message that this binder dispatches.
    ArgumentTable& GetArgumentTable() { return m_argumentTable; }

    bool MatchTypeName(const char* typeName) override;
    void Read(const char*& data, size_t& length) override;
    void Read(double& value) override;
    void Read(float& value) override;
    void Read(unsigned char& value) override;
    void Read(signed char& value) override;
    void Read(unsigned int& value) override;
    void Read(int& value) override;
    void Read(bool& value) override;
    void BeginReadObject() override {}
    void EndReadObject() override { Consume(); }
    bool ReadProperty(const char* name) override;
    size_t BeginReadArray() override;
    void ReadArrayElement(size_t index) override;
    void EndReadArray() override;
    size_t BeginReadMap() override;
    void ReadMapEntry() override;
    void EndReadMap() override;
    ValueType GetReadValueType() override { return GetValueType(GetPending()); }

    Binder* GetArgument(int index) override;
    Binder* BeginResult() override;
    void EndResult() override;
    void SendVoidResult() override;
    bool HasErrors() const override { return !m_errors.empty(); }
    const Array* GetArguments() const override { return m_dispatch ? m_dispatch->arguments : nullptr; }

protected:
    JStoNativeBinder();

private:
    class Dispatch;

    struct CurrentMessage
    {
        std::string_view name;
        const Array* arguments;
    };

    struct Error
    {
        int32_t code;
        String text;
    };

    void Run(IEventHandler& handler);
    void SettleRaise();
    void ReportErrors();

    Blob::Item GetPending() const { return m_values.Top(); }
    Blob::Item Consume() { return m_values.Pop(); }

    /// Whether a value with the tag has the type; records a conversion error when not.
    bool Expect(Blob::Tag tag, ValueType expected)
    {
        return tag == static_cast<Blob::Tag>(expected) || ReportTypeMismatch(tag, expected);
    }
    bool Expect(Blob::Item value, ValueType expected) { return Expect(value.GetTag(), expected); }
    bool ReportTypeMismatch(Blob::Tag tag, ValueType expected);
    std::optional<double> ConsumeNumber();
    void AddConversionError(std::string_view expected, std::string_view received);

    HandlerRegistry m_handlers;
    ArgumentTable m_argumentTable;
    std::optional<CurrentMessage> m_dispatch;
    double m_callId = 0;
    uint32_t m_argumentIndex = 0;
    bool m_resultOpen = false;
    Vector<Error> m_errors;

    // These point into the message being dispatched; the last entry of each is the innermost.
    ValueStack m_values;
    Vector<Array> m_arrays;
    Vector<Blob::BlobPairIterator> m_maps;
};

} // namespace Nerovast::UI
