#pragma once

#include "d3d9/StandIn.h"

#include <bit>
#include <cstddef>

namespace StandIn
{

inline Switches switches;

/// One entry of one of Wine's virtual tables, which all objects of that kind share.
template <auto Method>
struct Entry;

template <class Result, class Interface, class... Parameters, Result (Interface::*Method)(Parameters...)>
struct Entry<Method>
{
    using Function = Result(Interface*, Parameters...);

    static inline Function* real = nullptr;

    static void Replace(Interface* object, Function* replacement)
    {
        if (real)
            return;

        // GCC represents a pointer to a virtual member as its offset in the table, plus one.
        struct Representation
        {
            size_t offsetPlusOne, adjustment;
        };
        const size_t index = (std::bit_cast<Representation>(Method).offsetPlusOne - 1) / sizeof(Function*);
        Function** entry = *reinterpret_cast<Function***>(object) + index;

        DWORD protection;
        VirtualProtect(entry, sizeof(*entry), PAGE_READWRITE, &protection);
        real = *entry;
        *entry = replacement;
        VirtualProtect(entry, sizeof(*entry), protection, &protection);
    }

    /// Lets the call fail while that kind of object is refused.
    template <Switches::Object Kind>
    static void MakeRefusable(Interface* object)
    {
        Replace(object, [](Interface* self, Parameters... arguments) {
            return switches.refusedObjects & Kind ? D3DERR_NOTAVAILABLE : real(self, arguments...);
        });
    }
};

/// Teaches devices to share textures, and to count what they have in the default pool.
void PatchResources(IDirect3DDevice9* device);

} // namespace StandIn
