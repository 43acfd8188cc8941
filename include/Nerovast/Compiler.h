// Everything in the library that is not standard C++ or Win32.
#pragma once

#include <string_view>

#ifdef NEROVAST_BUILDING_LIBRARY
#define NEROVAST_API __declspec(dllexport)
#else
#define NEROVAST_API __declspec(dllimport)
#endif

/// Keeps a rarely taken path out of its callers.
#define NEROVAST_COLD [[gnu::cold, gnu::noinline]]

namespace Nerovast::Detail
{

/// The name of `T` as the compiler spells it.
template <class T>
constexpr auto GetTypeName()
{
    constexpr std::string_view signature = __PRETTY_FUNCTION__; // "... [with T = name]"
    constexpr auto start = signature.find("T = ") + 4;
    return signature.substr(start, signature.size() - 1 - start);
}

} // namespace Nerovast::Detail
