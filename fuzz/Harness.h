// What the fuzz targets share: a log that reads every line it is given, a sink that every value read from the
// input goes into, and the check that turns a broken promise into a finding.
#pragma once

#include "Libraries/Foundation/Logger.h"
#include "Libraries/Foundation/Memory.h"
#include "Libraries/IPC/BlobReader.h"

#include <Nerovast/Value.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

/// A broken promise of the code under test: libFuzzer keeps the input that led here.
#define FUZZ_CHECK(condition) ((condition) ? void() : ::Nerovast::Fuzz::Fail(#condition, __FILE__, __LINE__))

namespace Nerovast::Fuzz
{

[[noreturn]] inline void Fail(const char* check, const char* file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", check, file, line);
    __builtin_trap();
}

/// Takes every byte it is given, so that a read past the input is a read that the sanitizers see.
class Sink
{
public:
    static void Take(const void* bytes, size_t size)
    {
        if (size == 0)
            return;
        // A copy, so that the whole range is checked at once, and a sum, so that none of it is optimised
        // away.
        std::string copy(static_cast<const char*>(bytes), size);
        uint64_t sum = s_sum;
        for (const char c : copy)
            sum = sum * 31 + static_cast<unsigned char>(c);
        s_sum = sum;
    }
    static void Take(std::string_view text) { Take(text.data(), text.size()); }
    static void Take(Blob::Bytes bytes) { Take(bytes.data(), bytes.size()); }

    template <class T>
    requires std::is_arithmetic_v<T>
    static void Take(T value) { Take(&value, sizeof(value)); }

private:
    static inline volatile uint64_t s_sum = 0;
};

/// Reads every line and every failed check of the library, and counts them.
class Log final : public Logging::ILogHandler
{
public:
    static Log& Install()
    {
        static Log log;
        static const bool installed =
            (Logging::Logger::Initialize(Logging::Severity::Trace, &log, false), true);
        (void)installed;
        return log;
    }

    void WriteLog(Logging::Severity severity, const char* message, size_t length) override
    {
        FUZZ_CHECK(length >= 1 && length <= 1024 && message[length - 1] == '\0');
        Sink::Take(message, length);
        ++lines;
        if (severity >= Logging::Severity::AssertFailure)
        {
            ++errors;
            lastError.assign(message, length - 1);
        }
    }

    void Assert(const char* message) override
    {
        Sink::Take(message, std::strlen(message));
        ++assertions;
    }

    void Reset()
    {
        lines = errors = assertions = 0;
        lastError.clear();
    }

    size_t lines = 0;
    size_t errors = 0; ///< Failed checks and errors.
    size_t assertions = 0;
    std::string lastError;
};

/// Lets the library's allocator give out `budget` blocks, and no more, while it lasts. Blocks come from
/// malloc, as those of the default allocator do, so that either may free the other's.
class AllocationBudget final : public MemoryManagement::IAllocator
{
public:
    explicit AllocationBudget(size_t budget) : m_budget(budget) { MemoryManagement::InstallAllocator(*this); }
    ~AllocationBudget() override { MemoryManagement::RestoreDefaultAllocator(); }

    void* Allocate(size_t size, const char*, int) override
    {
        if (m_budget == 0)
            return nullptr;
        --m_budget;
        return std::malloc(size);
    }
    void Deallocate(void* pointer) override { std::free(pointer); }

private:
    size_t m_budget;
};

/// Walks a script value through the game's interface to it, and checks what that interface promises.
inline void WalkValue(const UI::Value& value, int depth = 0)
{
    using UI::ValueType;
    const ValueType type = value.GetType();
    Sink::Take(static_cast<uint32_t>(type));

    // The unchecked getters look at no tag, and must still stay inside the value.
    Sink::Take(value.ToBoolean());
    Sink::Take(value.ToInteger());
    Sink::Take(value.ToUInteger());
    Sink::Take(value.ToByte());
    Sink::Take(value.ToUByte());
    Sink::Take(value.ToNumber());

    const char* data = nullptr;
    size_t length = 0;
    value.ToCharBuffer(data, length);
    Sink::Take(data, length);
    FUZZ_CHECK(type == ValueType::String || (data == nullptr && length == 0));

    const char* same = nullptr;
    size_t sameLength = 0;
    value.ToString(same, sameLength);
    FUZZ_CHECK(same == data && sameLength == length);

    char small[5];
    const bool whole = value.ToString(small, sizeof(small));
    const bool hasNul = std::string_view(OrEmpty(data), length).find('\0') != std::string_view::npos;
    FUZZ_CHECK(hasNul || std::strlen(small) == std::min(length, sizeof(small) - 1));
    FUZZ_CHECK(whole == (length < sizeof(small)));
    FUZZ_CHECK(!value.ToString(small, 0));
    if (type == ValueType::String && !hasNul)
        FUZZ_CHECK(value == std::string(data, length).c_str());

    // The checked getters report a mismatch and give nothing.
    switch (type)
    {
    case ValueType::Boolean:
        Sink::Take(value.ToBooleanChecked());
        break;
    case ValueType::Integer:
        FUZZ_CHECK(value.ToIntegerChecked() == value.ToInteger());
        break;
    case ValueType::UInteger:
        FUZZ_CHECK(value.ToUIntegerChecked() == value.ToUInteger());
        break;
    case ValueType::Byte:
        FUZZ_CHECK(value.ToByteChecked() == value.ToByte());
        break;
    case ValueType::UByte:
        FUZZ_CHECK(value.ToUByteChecked() == value.ToUByte());
        break;
    case ValueType::Number:
        Sink::Take(value.ToNumberChecked());
        break;
    case ValueType::String:
    {
        const char* checked = nullptr;
        size_t checkedLength = 0;
        value.ToCharBufferChecked(checked, checkedLength);
        FUZZ_CHECK(checked == data && checkedLength == length);
        char copy[64];
        FUZZ_CHECK(value.ToStringChecked(copy, sizeof(copy)) == (length < sizeof(copy)));
        break;
    }
    default:
        FUZZ_CHECK(value.ToIntegerChecked() == 0 && !value.ToBooleanChecked());
        break;
    }

    const UI::Array array = type == ValueType::Array ? value.ToArrayChecked() : value.ToArray();
    const UI::Object object = type == ValueType::Object ? value.ToObjectChecked() : value.ToObject();
    if (type != ValueType::Array && type != ValueType::Object)
    {
        FUZZ_CHECK(array.GetSize() == 0 && array[0].GetType() == ValueType::Null);
        FUZZ_CHECK(object.GetSize() == 0 && object.begin() == object.end());
    }
    if (depth > 64)
        return;

    const size_t size = array.GetSize();
    for (size_t i = 0; i < size; ++i)
        WalkValue(array[i], depth + 1);
    FUZZ_CHECK(array[size].GetType() == ValueType::Null);
    if (size > 0)
    {
        const UI::Array copy(array);
        FUZZ_CHECK(copy.GetSize() == size);
        WalkValue(copy[size - 1], depth + 1);
    }

    size_t members = 0;
    std::map<std::string, ValueType> firstOfName;
    for (auto member = object.begin(); member != object.end(); ++member)
    {
        ++members;
        const UI::Value key = member.Key();
        WalkValue(key, depth + 1);
        WalkValue(*member, depth + 1);
        Sink::Take(static_cast<uint32_t>(member->GetType()));

        // A String key finds a member: this one, or an earlier one of the same name.
        const char* keyData = nullptr;
        size_t keyLength = 0;
        key.ToCharBufferChecked(keyData, keyLength);
        if (key.GetType() == ValueType::String)
        {
            const std::string name(keyData, keyLength);
            if (name.find('\0') == std::string::npos)
            {
                const UI::Value found = object[name.c_str()];
                firstOfName.try_emplace(name, member->GetType());
                FUZZ_CHECK(found.GetType() == firstOfName[name]);
                const UI::Object copy(object);
                FUZZ_CHECK(copy[name.c_str()].GetType() == found.GetType());
            }
        }
    }
    FUZZ_CHECK(object.GetSize() <= members);
}

/// Walks a blob value and everything in it with the blob layer's own iterators.
inline void WalkItem(Blob::Item item, int depth = 0)
{
    if (!item)
        return;
    const Blob::Bytes bytes = item.GetBytes();
    Sink::Take(bytes);
    Sink::Take(item.GetText());
    FUZZ_CHECK(bytes.size() % Blob::WordSize == 0);
    FUZZ_CHECK(item.GetTag() != Blob::Tag::String || item.GetText().size() == item.GetWord());

    const Blob::Array sequence = item.GetSequence();
    Sink::Take(sequence.values);
    if (depth > 64)
        return;
    for (auto element = Blob::BeginValues(sequence); element; element.Next())
    {
        FUZZ_CHECK(element.Get().GetBytes().data() >= bytes.data() &&
                   element.Get().GetBytes().data() + element.Get().GetBytes().size() <=
                       bytes.data() + bytes.size());
        WalkItem(element.Get(), depth + 1);
    }
    for (auto member = Blob::BeginPairs(sequence); member; member.Next())
    {
        WalkItem(member.GetKey(), depth + 1);
        WalkItem(member.GetValue(), depth + 1);
        if (member.GetKey().GetTag() == Blob::Tag::String)
            FUZZ_CHECK(bool(Blob::FindMember(sequence, member.GetKey().GetText())));
    }
}

} // namespace Nerovast::Fuzz
