// Script dispatch as a view's binder does it, with the game's handlers played by the input: each handler runs
// a small program that reads its arguments by index and type, descends into containers, answers, reports
// errors, raises, and removes and adds handlers while it runs. The harness keeps its own account of which
// handlers are registered, and checks every dispatch against it.
#pragma once

#include "Binding/JStoNativeBinder.h"
#include "Harness.h"
#include "Protocol/MessageReader.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Nerovast::Fuzz
{

inline constexpr const char* HandlerNames[] = {"f", "g", "onTick", "_OnX"};
inline int Targets[3];

/// The writing half of a view's binder, which the page would receive. It keeps what it is given, and checks
/// that answers carry the id of the call being served.
class RecordingBinder final : public UI::JStoNativeBinder
{
public:
    void BeginEvent(const char* name, size_t argumentCount) override
    {
        m_event = name;
        m_first = true;
        Sink::Take(m_event);
        Sink::Take(argumentCount);
        ++events;
    }
    void EndEvent() override { m_event.clear(); }
    void AbandonEvent() override { m_event.clear(); }

    void Bind(double value) override
    {
        // Results and errors begin with the id of the call they answer; an event's is 0.
        if (std::exchange(m_first, false) && (m_event == "_Result" || m_event == "_OnError"))
            FUZZ_CHECK(value == servedCallId);
        if (m_event == "_Result")
            FUZZ_CHECK(servedCallId != 0);
        Sink::Take(value);
    }
    void Bind(const wchar_t* text) override { Sink::Take(text ? text[0] : 0); }
    void Bind(const char* text) override { Sink::Take(std::string_view(OrEmpty(text))); }
    void Bind(float value) override { Sink::Take(value); }
    void Bind(unsigned char value) override { Sink::Take(value); }
    void Bind(signed char value) override { Sink::Take(value); }
    void Bind(unsigned int value) override { Sink::Take(value); }
    void Bind(int value) override { Sink::Take(value); }
    void Bind(bool value) override { Sink::Take(value); }
    void BindTypeName(const char* typeName) override { Bind(typeName); }
    void BindPropertyName(const char* name) override { Bind(name); }
    void BindNull() override {}
    void BeginArray(size_t count) override { Sink::Take(count); }
    void EndArray() override {}
    void BeginMap(size_t count) override { Sink::Take(count); }
    void EndMap() override {}
    void BeginObject() override {}
    void EndObject() override {}

    double servedCallId = 0;
    size_t events = 0;

private:
    std::string m_event;
    bool m_first = false;
};

class Handlers;

/// One of the game's handlers; what it does comes from the input.
class ProgramHandler final : public UI::IEventHandler
{
public:
    ProgramHandler(Handlers& handlers, size_t entry, std::vector<uint8_t> program, void* target)
        : m_handlers(handlers), m_entry(entry), m_program(std::move(program)), m_target(target)
    {
    }
    ~ProgramHandler() override;

    void Invoke(UI::ArgumentsBinder* arguments) override;
    void* GetTarget() override
    {
        // The game's code, which may raise too.
        if (s_targetsRaise && m_target == &Targets[0])
            throw std::runtime_error("the game's GetTarget raised");
        return m_target;
    }

    static inline bool s_targetsRaise = false;

private:
    void WalkPending(UI::Binder& binder, int depth);
    void ReadAs(UI::Binder& binder, uint8_t type);

    Handlers& m_handlers;
    size_t m_entry;
    std::vector<uint8_t> m_program;
    void* m_target;
};

/// The harness's own account of the handlers, beside the binder's.
class Handlers
{
public:
    struct Entry
    {
        ProgramHandler* handler = nullptr;
        bool isCall = false;
        std::string name;
        void* target = nullptr;
        uint64_t serial = 0;
        bool registered = false;
        bool alive = true;
        bool ran = false;           ///< In the dispatch under way.
        uint64_t removedBefore = 0; ///< The serial of the handler that ran when this one was removed.
        bool removedInDispatch = false;
    };

    explicit Handlers(RecordingBinder& binder) : binder(binder) {}

    void Add(bool isCall, size_t nameIndex, std::vector<uint8_t> program, size_t targetIndex)
    {
        if (entries.size() >= MostHandlers)
            return;
        const size_t index = entries.size();
        Entry& entry = entries.emplace_back();
        entry.isCall = isCall;
        entry.name = HandlerNames[nameIndex % std::size(HandlerNames)];
        entry.target = &Targets[targetIndex % std::size(Targets)];
        entry.serial = ++m_lastSerial;
        auto handler = std::make_unique<ProgramHandler>(*this, index, std::move(program), entry.target);
        entry.handler = handler.get();

        bool expected = true;
        for (const Entry& other : entries)
            expected &= !(other.registered && other.isCall == isCall && other.name == entry.name);
        UI::HandlerRegistry& registry = binder.GetHandlers();
        const bool added = isCall ? registry.RegisterCallHandler(entry.name.c_str(), std::move(handler))
                                  : registry.RegisterEventHandler(entry.name.c_str(), std::move(handler));
        // A call name takes one handler, and refuses the next; an event says whether it is its first.
        FUZZ_CHECK(added == expected);
        entries[index].registered = !isCall || added;
        FUZZ_CHECK(entries[index].registered == entries[index].alive);
    }

    void Remove(size_t index)
    {
        // A deleted handler's address may be taken again by a new one, so only registered ones are named.
        Entry& entry = entries[index];
        if (!entry.registered)
            return;
        if (entry.isCall)
        {
            binder.GetHandlers().UnregisterCallHandler(entry.handler);
            MarkRemoved(entry);
            return;
        }
        String name;
        const bool last = binder.GetHandlers().UnregisterEventHandler(entry.handler, name);
        FUZZ_CHECK(last == (entry.registered && CountEvents(entry.name) == 1));
        FUZZ_CHECK(!last || std::string_view(name) == entry.name);
        MarkRemoved(entry);
    }

    void RemoveAllOf(size_t targetIndex, bool targetsRaise)
    {
        void* target = &Targets[targetIndex % std::size(Targets)];
        std::map<std::string, size_t> before;
        bool willRaise = false;
        for (const Entry& entry : entries)
        {
            if (entry.registered && !entry.isCall)
                ++before[entry.name];
            willRaise |= targetsRaise && entry.registered && entry.target == &Targets[0];
        }

        Vector<String> emptied;
        ProgramHandler::s_targetsRaise = targetsRaise;
        try
        {
            emptied = binder.GetHandlers().RemoveAllHandlersOf(target);
        }
        catch (const std::runtime_error&)
        {
            // Nothing is removed, as the registry asks every handler before it changes: the account stays as
            // it is, and the checks after the dispatch would find a handler deleted while registered.
            ProgramHandler::s_targetsRaise = false;
            FUZZ_CHECK(willRaise);
            throw;
        }
        ProgramHandler::s_targetsRaise = false;
        FUZZ_CHECK(!willRaise);
        for (Entry& entry : entries)
            if (entry.target == target)
                MarkRemoved(entry);
        std::vector<std::string> expected;
        for (const auto& [name, count] : before)
            if (CountEvents(name) == 0)
                expected.push_back(name);
        FUZZ_CHECK(emptied.size() == expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            FUZZ_CHECK(std::string_view(emptied[i]) == expected[i]);
    }

    void Clear()
    {
        binder.OnBindingsCleared(true);
        for (Entry& entry : entries)
            MarkRemoved(entry);
    }

    /// The context's handling of one script message, with its arguments where the reader finds them.
    void Dispatch(Blob::Bytes payload, bool isCall)
    {
        Protocol::MessageReader script(payload);
        const auto name = script.Read<std::string_view>();
        const uint32_t callId = isCall ? script.Read<uint32_t>() : 0;
        const UI::LentArguments lent(binder.GetArgumentTable(), script.Peek().GetSequence());
        Dispatch(name, &lent.Get(), isCall, callId);
    }

    void Dispatch(std::string_view name, const UI::Array* arguments, bool isCall, uint32_t callId)
    {
        m_dispatchName = name;
        m_dispatchIsCall = isCall;
        m_dispatchArguments = arguments;
        m_newest = m_lastSerial;
        m_running = 0;
        binder.servedCallId = callId;
        std::vector<size_t> due;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            Entry& entry = entries[i];
            entry.ran = entry.removedInDispatch = false;
            if (entry.registered && entry.isCall == isCall && entry.name == name)
                due.push_back(i);
        }
        const bool errorsBefore = binder.HasErrors();

        bool raised = false, handled = false;
        try
        {
            handled =
                isCall ? binder.DispatchCall(name, arguments, callId) : binder.DispatchEvent(name, arguments);
        }
        catch (const std::runtime_error&)
        {
            raised = true;
        }
        m_dispatchArguments = nullptr;

        FUZZ_CHECK(raised || handled == !due.empty());
        for (const size_t i : due)
        {
            // Each handler that was there at the start runs, unless one before it removed it.
            const Entry& entry = entries[i];
            const bool removedBeforeItsTurn = entry.removedInDispatch && entry.removedBefore < entry.serial;
            FUZZ_CHECK(raised || entry.ran != removedBeforeItsTurn);
        }
        // Errors reach the page after each handler that ran; with none, they wait for the next.
        FUZZ_CHECK(raised || binder.HasErrors() == (errorsBefore && due.empty()));
        CheckOwnership();
    }

    /// A handler is kept while registered, and deleted once it is not, unless it is running.
    void CheckOwnership() const
    {
        for (const Entry& entry : entries)
            FUZZ_CHECK(entry.alive == entry.registered);
    }

    void OnInvoke(size_t index, UI::ArgumentsBinder* arguments)
    {
        Entry& entry = entries[index];
        FUZZ_CHECK(entry.alive && entry.registered);
        FUZZ_CHECK(entry.isCall == m_dispatchIsCall && entry.name == m_dispatchName);
        FUZZ_CHECK(entry.serial <= m_newest && !entry.ran); // Not one added meanwhile, and once only.
        FUZZ_CHECK(entry.serial > m_running);               // In the order of registration.
        FUZZ_CHECK(arguments == &binder && arguments->GetArguments() == m_dispatchArguments);
        entry.ran = true;
        m_running = entry.serial;
    }

    void OnDeleted(size_t index) { entries[index].alive = false; }

    size_t CountEvents(const std::string& name) const
    {
        size_t count = 0;
        for (const Entry& entry : entries)
            count += entry.registered && !entry.isCall && entry.name == name;
        return count;
    }

    static constexpr size_t MostHandlers = 256;

    RecordingBinder& binder;
    std::vector<Entry> entries;

private:
    void MarkRemoved(Entry& entry)
    {
        if (!entry.registered)
            return;
        entry.registered = false;
        entry.removedInDispatch = true;
        entry.removedBefore = m_running;
    }

    uint64_t m_lastSerial = 0;
    uint64_t m_newest = 0;
    uint64_t m_running = 0;
    std::string m_dispatchName;
    bool m_dispatchIsCall = false;
    const UI::Array* m_dispatchArguments = nullptr;
};

inline ProgramHandler::~ProgramHandler() { m_handlers.OnDeleted(m_entry); }

inline void ProgramHandler::ReadAs(UI::Binder& binder, uint8_t type)
{
    switch (type % 9)
    {
    case 0:
    {
        bool value = false;
        binder.Read(value);
        return Sink::Take(value);
    }
    case 1:
    {
        int value = 0;
        binder.Read(value);
        return Sink::Take(value);
    }
    case 2:
    {
        unsigned value = 0;
        binder.Read(value);
        return Sink::Take(value);
    }
    case 3:
    {
        signed char value = 0;
        binder.Read(value);
        return Sink::Take(value);
    }
    case 4:
    {
        unsigned char value = 0;
        binder.Read(value);
        return Sink::Take(value);
    }
    case 5:
    {
        double value = 0;
        binder.Read(value);
        return Sink::Take(value);
    }
    case 6:
    {
        float value = 0;
        binder.Read(value);
        return Sink::Take(value);
    }
    case 7:
    {
        const char* data = nullptr;
        size_t length = 0;
        binder.Read(data, length);
        FUZZ_CHECK(data || length == 0);
        return Sink::Take(data, length);
    }
    default:
        return WalkPending(binder, 0);
    }
}

/// Reads the pending value whole, by its own type, as a game's typed reader would.
inline void ProgramHandler::WalkPending(UI::Binder& binder, int depth)
{
    using UI::ValueType;
    switch (binder.GetReadValueType())
    {
    case ValueType::Array:
    {
        const size_t count = binder.BeginReadArray();
        for (size_t i = 0; i < count && depth < 32; ++i)
        {
            binder.ReadArrayElement(i);
            WalkPending(binder, depth + 1);
        }
        return binder.EndReadArray();
    }
    case ValueType::Object:
    {
        const size_t count = binder.BeginReadMap();
        for (size_t i = 0; i < count && depth < 32; ++i)
        {
            binder.ReadMapEntry();
            ReadAs(binder, 7); // The key, usually a String.
            WalkPending(binder, depth + 1);
        }
        return binder.EndReadMap();
    }
    case ValueType::Boolean:
        return ReadAs(binder, 0);
    case ValueType::Integer:
        return ReadAs(binder, 1);
    case ValueType::UInteger:
        return ReadAs(binder, 2);
    case ValueType::Byte:
        return ReadAs(binder, 3);
    case ValueType::UByte:
        return ReadAs(binder, 4);
    case ValueType::Number:
        return ReadAs(binder, depth % 2 ? 5 : 6);
    case ValueType::String:
        return ReadAs(binder, 7);
    default:
        return ReadAs(binder, 1); // Nothing fits: a conversion error, and the value is consumed.
    }
}

inline void ProgramHandler::Invoke(UI::ArgumentsBinder* arguments)
{
    m_handlers.OnInvoke(m_entry, arguments);
    // Copied: removing this handler may delete the program's owner only once it returns, but the harness's
    // entries may move when a handler is added.
    const std::vector<uint8_t> program = m_program;
    Handlers& handlers = m_handlers;
    const size_t self = m_entry;
    for (size_t pc = 0; pc + 1 < program.size(); pc += 2)
    {
        const uint8_t operand = program[pc + 1];
        switch (program[pc] % 13)
        {
        case 0:
            ReadAs(*arguments->GetArgument(operand % 8), operand / 8);
            break;
        case 1:
            WalkPending(*arguments->GetArgument(operand % 8), 0);
            break;
        case 2:
            if (const UI::Array* all = arguments->GetArguments())
                for (size_t i = 0; i <= all->GetSize(); ++i)
                    WalkValue((*all)[i]);
            break;
        case 3:
            handlers.Remove(self);
            break;
        case 4:
            handlers.Remove(operand % handlers.entries.size());
            break;
        case 5:
            handlers.RemoveAllOf(operand, operand >= 0xF0);
            break;
        case 6:
            if (operand < 32)
                handlers.Clear();
            break;
        case 7:
        {
            const size_t from = (operand % program.size()) & ~size_t{1};
            handlers.Add(operand & 1, operand / 2,
                         std::vector<uint8_t>(program.begin() + from, program.end()), operand / 8);
            break;
        }
        case 8:
            if (operand % 3 == 0)
                arguments->SendVoidResult();
            else if (UI::Binder* result = arguments->BeginResult())
            {
                FUZZ_CHECK(!arguments->HasErrors());
                result->BeginArray(1);
                WalkPending(*arguments->GetArgument(operand % 8), 0);
                result->Bind(static_cast<int>(operand));
                result->EndArray();
                arguments->EndResult();
            }
            else
                FUZZ_CHECK(arguments->HasErrors() || handlers.binder.servedCallId == 0);
            break;
        case 9:
            handlers.binder.AddError(operand, "the game's own error");
            FUZZ_CHECK(arguments->HasErrors());
            break;
        case 10:
        {
            // Reads with nothing pending, nothing open, or past the end: nothing to read, and nothing
            // touched.
            UI::Binder& binder = handlers.binder;
            int value = 0;
            binder.Read(value);
            binder.ReadArrayElement(operand);
            binder.ReadMapEntry();
            ReadAs(binder, operand);
            binder.EndReadArray();
            binder.EndReadMap();
            binder.EndReadObject();
            Sink::Take(binder.BeginReadArray() + binder.BeginReadMap());
            binder.EndReadMap();
            binder.EndReadArray();
            Sink::Take(binder.MatchTypeName("Point") + binder.ReadProperty("x"));
            break;
        }
        case 11:
        {
            UI::Binder& binder = *arguments->GetArgument(operand % 8);
            binder.BeginReadObject();
            if (binder.MatchTypeName(operand & 8 ? "Point" : "Other") && binder.ReadProperty("x"))
                ReadAs(binder, operand / 16);
            if (binder.ReadProperty("y"))
                WalkPending(binder, 0);
            binder.EndReadObject();
            break;
        }
        default:
            if (operand < 16)
                throw std::runtime_error("the game's handler raised");
            break;
        }
    }
}

} // namespace Nerovast::Fuzz
