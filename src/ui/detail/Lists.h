#pragma once

#include "Libraries/Foundation/Memory.h"

namespace Nerovast::UI
{

/// The API gives an empty list as null.
template <class List>
auto DataOrNull(List& list)
{
    return list.empty() ? nullptr : list.data();
}

/// No list outgrows 32 bits: each came in one message, or goes into one.
template <class List>
uint32_t CountOf(const List& list)
{
    return static_cast<uint32_t>(list.size());
}

/// The texts as the game takes them, valid as long as they are.
inline Vector<const wchar_t*> PointAt(const Vector<WString>& texts)
{
    Vector<const wchar_t*> pointers;
    pointers.reserve(texts.size());
    for (const WString& text : texts)
        pointers.push_back(text.c_str());
    return pointers;
}

} // namespace Nerovast::UI
