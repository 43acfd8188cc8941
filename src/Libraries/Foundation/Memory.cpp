#include "Libraries/Foundation/Memory.h"

#include <cstdlib>

namespace Nerovast::MemoryManagement
{
namespace
{

class DefaultAllocatorType final : public IAllocator
{
public:
    void* Allocate(size_t size, const char*, int) override { return std::malloc(size); }
    void Deallocate(void* pointer) override { std::free(pointer); }
};

// Ready before any static initialiser runs, and never destroyed, so that static destructors can use it too.
union Immortal
{
    constexpr Immortal() : allocator() {}
    ~Immortal() {}
    DefaultAllocatorType allocator;
};

constinit Immortal DefaultAllocator;
constinit IAllocator* CurrentAllocator = &DefaultAllocator.allocator;

} // namespace

IAllocator::~IAllocator() = default;

void* Allocate(size_t size, MemoryTag, const char* file, int line)
{
    return CurrentAllocator->Allocate(size, file, line);
}

void Deallocate(void* pointer, MemoryTag)
{
    if (pointer)
        CurrentAllocator->Deallocate(pointer);
}

void InstallAllocator(IAllocator& allocator) { CurrentAllocator = &allocator; }

void RestoreDefaultAllocator() { CurrentAllocator = &DefaultAllocator.allocator; }

} // namespace Nerovast::MemoryManagement
