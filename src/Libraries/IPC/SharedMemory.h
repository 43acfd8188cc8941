// Named shared memory. Nothing here raises: a failure is logged and leaves the object empty.
#pragma once

#include "Libraries/Foundation/Kernel.h"

#include <cstdint>
#include <memory>

namespace Nerovast
{

enum class SharedMemoryMode : uint32_t
{
    CreateOnly = 0,
    OpenOnly = 1,
    OpenOrCreate = 2,
};

inline constexpr bool ReadOnly = false;
inline constexpr bool ReadWrite = true;

// The objects behind the holders; only SharedMemory.cpp has to compile Boost.Interprocess.
namespace Detail
{
struct Mapping;
struct Region;

struct SharedMemoryDeleter
{
    void operator()(Mapping* mapping) const;
    void operator()(Region* region) const;
};
} // namespace Detail

/// Holds one mapping object. The name lives as long as any process holds it.
class SharedMemoryPtr
{
public:
    /// Both let go of the previous mapping only once they have the new one.
    void ResetCreate(SharedMemoryMode mode, const char* name, bool readWrite, uint64_t size);
    void ResetOpen(SharedMemoryMode mode, const char* name, bool readWrite);

    /// The test for success.
    bool HasName() const;
    const char* GetName() const;

    /// True before the first use, and when the allocator refused; not when the kernel did.
    bool IsEmpty() const { return !m_mapping; }

    /// Maps `size` bytes from offset 0 into a view that holds no handle of the mapping, so that the name goes
    /// with the last holder while the view stays. Empty, with a log line, on failure.
    MappedView MapView(bool readWrite, uint64_t size) const;

private:
    friend struct MappedRegion;
    std::unique_ptr<Detail::Mapping, Detail::SharedMemoryDeleter> m_mapping;
};

/// Holds one view of a mapping, which stays valid when the mapping's holder is gone.
class MappedRegionPtr
{
public:
    /// Maps from offset 0. On failure the previous view stays as it was.
    bool Remap(const SharedMemoryPtr& memory, bool readWrite, uint64_t size);

    /// Null when nothing is mapped.
    uint8_t* GetAddress() const;

    /// True before the first use, and when the allocator refused; not when the kernel did.
    bool IsEmpty() const { return !m_region; }

private:
    friend struct MappedRegion;
    std::unique_ptr<Detail::Region, Detail::SharedMemoryDeleter> m_region;
};

struct SharedMemory
{
    static SharedMemoryPtr Create(SharedMemoryMode mode, const char* name, bool readWrite, uint64_t size);
    static SharedMemoryPtr Open(SharedMemoryMode mode, const char* name, bool readWrite);
};

struct MappedRegion
{
    /// A size of 0 maps up to the end of the mapping.
    static MappedRegionPtr Create(const SharedMemoryPtr& memory, bool readWrite, uint64_t offset,
                                  uint64_t size);
};

/// A mapping together with its view.
struct MappedMemory
{
    SharedMemoryPtr memory;
    MappedRegionPtr region;

    /// Both map `size` bytes, read-write when creating and read-only when opening. Null on failure.
    uint8_t* Create(SharedMemoryMode mode, const char* name, uint64_t size);
    const uint8_t* Open(const char* name, uint64_t size);
};

} // namespace Nerovast
