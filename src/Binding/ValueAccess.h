// The library's side of the script values: how they are made from blob data, and back.
#pragma once

#include "Libraries/Foundation/Utility.h"
#include "Libraries/IPC/BlobReader.h"

#include <Nerovast/Value.h>

namespace Nerovast::UI
{

class ArgumentTable;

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

    /// Makes the array's elements known, into `table` when there is one, and counts them.
    static void Index(Array& array, const Blob::Array& sequence, uint64_t* table);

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

    static void SetTable(Array& array, uint64_t* table) { array.m_offsets.reset(table); }
    static uint64_t* TakeTable(Array& array) { return array.m_offsets.release(); }
};

/// The array at the reader's position, which stays where it is. Empty when there is none.
inline Array ArrayFromReader(const Blob::BlobReader& reader)
{
    return Detail::ValueAccess::MakeArray(reader.Peek().GetSequence());
}

/// The table of element offsets that the script messages of one view share, so that a warm dispatch
/// allocates nothing. It grows to the largest message seen.
class ArgumentTable : Pinned
{
public:
    ~ArgumentTable();

private:
    friend class LentArguments;

    uint64_t* m_entries = nullptr;
    size_t m_capacity = 0;
    bool m_isLent = false;
};

/// The argument array of one script message. It borrows the view's table; a message that arrives while
/// another is still being handled has a table of its own, as any array does.
class LentArguments : Pinned
{
public:
    LentArguments(ArgumentTable& table, const Blob::Array& sequence);
    ~LentArguments();

    const Array& Get() const { return m_array; }

private:
    ArgumentTable* m_lender = nullptr;
    Array m_array;
};

ValueType GetValueType(Blob::Item item);
const char* GetValueTypeName(ValueType type);

/// The members that an object really has, and no more than it claims.
size_t CountMembers(const Blob::Array& object);

} // namespace Nerovast::UI
