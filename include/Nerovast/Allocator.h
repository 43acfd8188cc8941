#pragma once

#include <Nerovast/Compiler.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace Nerovast::MemoryManagement
{

/// Where the library's memory comes from. It must stay valid until the factory's Uninitialize() returns,
/// and is called from every thread on which the game calls the library.
class NEROVAST_API IAllocator
{
public:
    virtual ~IAllocator();

    /// Returns at least `size` bytes, aligned to 8 or more, or null. `file` and `line` say who asks.
    virtual void* Allocate(size_t size, const char* file, int line) = 0;

    /// Never called with null.
    virtual void Deallocate(void* pointer) = 0;
};

/// Selects the library's allocation operators.
struct MemoryTag
{
};

/// Takes a block from the installed allocator; null when that has none.
NEROVAST_API void* Allocate(size_t size, MemoryTag, const char* file, int line);

/// Gives a block back to the installed allocator; null is ignored.
NEROVAST_API void Deallocate(void* pointer, MemoryTag);

/// The allocator of the library's containers. Raises std::bad_alloc when the installed one has no memory.
template <class T>
class STLAllocator
{
public:
    using value_type = T;

    STLAllocator() = default;

    template <class U>
    STLAllocator(const STLAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        static constexpr auto tag = MakeTag();
        constexpr int line = 137; // Games key their memory reports on it, so it does not follow this file.
        constexpr size_t size = sizeof(std::array<T, 1>);
        void* block = count <= SIZE_MAX / size ? Allocate(count * size, {}, tag.data(), line) : nullptr;
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* pointer, size_t) noexcept { Deallocate(pointer, {}); }

    friend bool operator==(const STLAllocator&, const STLAllocator&) { return true; }

private:
    static constexpr auto MakeTag()
    {
        constexpr std::string_view type = Detail::GetTypeName<STLAllocator>();
        constexpr std::string_view function = "::allocate";
        std::array<char, type.size() + function.size() + 1> text{};
        type.copy(text.data(), type.size());
        function.copy(text.data() + type.size(), function.size());
        return text;
    }
};

} // namespace Nerovast::MemoryManagement

namespace Nerovast
{

template <class T>
using Vector = std::vector<T, MemoryManagement::STLAllocator<T>>;

using String = std::basic_string<char, std::char_traits<char>, MemoryManagement::STLAllocator<char>>;

} // namespace Nerovast
