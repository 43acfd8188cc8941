// The library's side of the script values: how they are made from blob data, and back.
#pragma once

#include "Libraries/Foundation/Utility.h"
#include "Libraries/IPC/BlobReader.h"

#include <Nerovast/Value.h>

#include <algorithm>
#include <optional>

namespace Nerovast::UI
{

struct Detail::ValueAccess
{
    static Blob::Item GetItem(const Value& value) { return Blob::Item(value.m_item); }

    static Value MakeValue(Blob::Item item)
    {
        Value value;
        value.m_item = item.GetBytes();
        return value;
    }

    static Array MakeArray(const Blob::Array& array) { return {array.values, array.count}; }
    static Object MakeObject(const Blob::Array& object) { return {object.values, object.count}; }

    /// Each entry of an array's table holds where its element starts and how long it is, both checked when
    /// the array was made, so that indexing parses nothing again.
    static uint64_t PackEntry(uint64_t offset, uint64_t size) { return offset | size << 32; }

    /// Whether the elements of `values` can be held in such entries.
    static bool CanIndex(Blob::Bytes values) { return values.size() <= UINT32_MAX; }

    /// No value is smaller than its tag, which bounds a table by the size of the message, whatever its
    /// count says.
    static uint64_t CountBound(const Blob::Array& sequence)
    {
        return std::min(sequence.count, sequence.values.size() / Blob::WordSize);
    }

    /// Makes the array's elements known, into its table when it has one, and counts them.
    static void Index(Array& array, const Blob::Array& sequence)
    {
        // Counted in locals: a store into the table could otherwise change the array's own fields.
        const Blob::Bytes values = sequence.values;
        uint64_t* const table = array.m_offsets.get();
        uint64_t count = 0, offset = 0;
        for (; count < sequence.count; ++count)
        {
            const uint64_t size = Blob::Item::At(values.subspan(offset)).GetBytes().size();
            if (size == 0)
                break;
            if (table)
                table[count] = PackEntry(offset, size);
            offset += size;
        }
        array.m_values = values;
        array.m_size = count;
    }

    /// Lets go of the message, and keeps the table.
    static void Forget(Array& array)
    {
        array.m_values = {};
        array.m_size = 0;
    }

    static Blob::Item ElementAt(const Array& array, size_t index)
    {
        if (index >= array.m_size)
            return {};
        if (!array.m_offsets)
            return WalkTo(array, index);
        const uint64_t entry = array.m_offsets[index];
        return Blob::Item(array.m_values.subspan(static_cast<uint32_t>(entry), entry >> 32));
    }

    static Blob::Item WalkTo(const Array& array, size_t index);

    static bool HasTable(const Array& array) { return array.m_offsets != nullptr; }
    static void SetTable(Array& array, uint64_t* table) { array.m_offsets.reset(table); }
};

/// The array at the reader's position, which stays where it is. Empty when there is none.
inline Array ArrayFromReader(const Blob::BlobReader& reader)
{
    return Detail::ValueAccess::MakeArray(reader.Peek().GetSequence());
}

/// The argument array that the script messages of one view share, so that a warm dispatch allocates
/// nothing: its table of element offsets grows to the longest message seen.
class ArgumentTable : Pinned
{
public:
    ArgumentTable() : m_array(Detail::ValueAccess::MakeArray({})) {}

private:
    friend class LentArguments;

    /// Makes room for `count` entries, or leaves the array without a table.
    void Reserve(uint64_t count);

    Array m_array;
    uint64_t m_capacity = 0;
    bool m_isLent = false;
};

/// The arguments of one script message, in the view's shared array. A message that arrives while another
/// is still being handled has an array of its own.
class LentArguments : Pinned
{
public:
    LentArguments(ArgumentTable& table, const Blob::Array& sequence)
    {
        using Access = Detail::ValueAccess;
        if (table.m_isLent || !Access::CanIndex(sequence.values))
        {
            m_own.emplace(Access::MakeArray(sequence));
            return;
        }
        if (const uint64_t count = Access::CountBound(sequence); count > table.m_capacity)
            table.Reserve(count);
        Access::Index(table.m_array, sequence);
        table.m_isLent = true;
        m_lender = &table;
    }

    ~LentArguments()
    {
        if (m_lender)
        {
            Detail::ValueAccess::Forget(m_lender->m_array);
            m_lender->m_isLent = false;
        }
    }

    const Array& Get() const { return m_lender ? m_lender->m_array : *m_own; }

private:
    ArgumentTable* m_lender = nullptr;
    std::optional<Array> m_own;
};

ValueType GetValueType(Blob::Tag tag);
inline ValueType GetValueType(Blob::Item item) { return GetValueType(item.GetTag()); }
const char* GetValueTypeName(ValueType type);

/// The members that an object really has, and no more than it claims.
size_t CountMembers(const Blob::Array& object);

} // namespace Nerovast::UI
