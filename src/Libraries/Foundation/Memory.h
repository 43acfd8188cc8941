#pragma once

#include <Nerovast/Allocator.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

/// The tagged form of `new`. It yields null, and runs no constructor, when the allocator has no memory.
inline void* operator new(size_t size, Nerovast::MemoryManagement::MemoryTag tag, const char* file,
                          int line) noexcept
{
    return Nerovast::MemoryManagement::Allocate(size, tag, file, line);
}

/// Called by the language when a constructor raises.
inline void operator delete(void* pointer, Nerovast::MemoryManagement::MemoryTag tag, const char*,
                            int) noexcept
{
    Nerovast::MemoryManagement::Deallocate(pointer, tag);
}

namespace Nerovast::MemoryManagement
{

/// Every later allocation goes to `allocator`. Only while no block of the previous one is alive.
void InstallAllocator(IAllocator& allocator);
void RestoreDefaultAllocator();

} // namespace Nerovast::MemoryManagement

namespace Nerovast
{

/// What the allocator is told about the origin of a block.
struct AllocationTag
{
    const char* file;
    int line;
};

/// The tag of an allocation on this line, accounted to the source `name`.
#define NEROVAST_TAG(name) (::Nerovast::AllocationTag{name, __LINE__})

/// Ends an object that Make() began.
struct Deleter
{
    template <class T>
    void operator()(T* object) const noexcept
    {
        void* block = object;
        if constexpr (std::is_polymorphic_v<T>)
            block = dynamic_cast<void*>(object);
        object->~T();
        MemoryManagement::Deallocate(block, {});
    }
};

template <class T>
using Owned = std::unique_ptr<T, Deleter>;

/// Makes an object in the game's allocator; empty when that has no memory.
template <class T, class... Arguments>
Owned<T> TryMake(AllocationTag tag, Arguments&&... arguments)
{
    static_assert(alignof(T) <= 8, "more than IAllocator promises");
    return Owned<T>(::new (MemoryManagement::MemoryTag{}, tag.file, tag.line)
                        T(std::forward<Arguments>(arguments)...));
}

/// As TryMake(), but raises std::bad_alloc, as the containers do.
template <class T, class... Arguments>
Owned<T> Make(AllocationTag tag, Arguments&&... arguments)
{
    auto object = TryMake<T>(tag, std::forward<Arguments>(arguments)...);
    if (!object)
        throw std::bad_alloc();
    return object;
}

/// As Make(), for an object with several owners.
template <class T, class... Arguments>
std::shared_ptr<T> MakeShared(AllocationTag tag, Arguments&&... arguments)
{
    return Make<T>(tag, std::forward<Arguments>(arguments)...);
}

template <class T>
using List = std::list<T, MemoryManagement::STLAllocator<T>>;

template <class Key, class T, class Less = std::less<>>
using Map = std::map<Key, T, Less, MemoryManagement::STLAllocator<std::pair<const Key, T>>>;

using WString =
    std::basic_string<wchar_t, std::char_traits<wchar_t>, MemoryManagement::STLAllocator<wchar_t>>;

} // namespace Nerovast
