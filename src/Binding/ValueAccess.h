// The library's side of the script values: how they are made from blob data, and back.
#pragma once

#include "Libraries/IPC/BlobReader.h"

#include <Nerovast/Value.h>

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
};

/// The array at the reader's position, which stays where it is. Empty when there is none.
inline Array ArrayFromReader(const Blob::BlobReader& reader)
{
    return Detail::ValueAccess::MakeArray(reader.Peek().GetSequence());
}

ValueType GetValueType(Blob::Item item);
const char* GetValueTypeName(ValueType type);

/// The members that an object really has, and no more than it claims.
size_t CountMembers(const Blob::Array& object);

} // namespace Nerovast::UI
