/*
 * Creates or opens named Windows shared memory through Boost.Interprocess and maps it, turning
 * Boost's exceptions into a log entry and a result that the caller must test. The work takes two
 * steps: a SharedMemoryPtr obtains the named mapping, then a MappedRegionPtr maps a view of it and
 * yields the address. A step that fails can leave a wrapper object without a name or an address,
 * so success shows in HasName() and GetAddress(), not in the wrapper's existence. MappedMemory
 * runs both steps in that order.
 */
#include "Libraries/IPC/SharedMemory.h"

#include "Libraries/Foundation/Logger.h"
#include "Libraries/Foundation/Memory.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/windows_shared_memory.hpp>

namespace Nerovast
{

namespace bip = boost::interprocess;

struct Detail::Mapping : bip::windows_shared_memory
{
};

struct Detail::Region : bip::mapped_region
{
};

// Both deleters are defined here because destroying a Mapping or Region needs its complete type.
void Detail::SharedMemoryDeleter::operator()(Mapping* mapping) const { Deleter()(mapping); }
void Detail::SharedMemoryDeleter::operator()(Region* region) const { Deleter()(region); }

namespace
{

bip::mode_t ToAccess(bool readWrite) { return readWrite ? bip::read_write : bip::read_only; }

// True for the modes that may make a segment, which therefore need a size and write access.
bool Creates(SharedMemoryMode mode)
{
    return mode == SharedMemoryMode::CreateOnly || mode == SharedMemoryMode::OpenOrCreate;
}

// Throws interprocess_exception when the system refuses. OpenOnly ignores the size, and a mode
// outside the enum gives a mapping without a name.
bip::windows_shared_memory Obtain(SharedMemoryMode mode, const char* name, bool readWrite, uint64_t size)
{
    switch (mode)
    {
    case SharedMemoryMode::CreateOnly:
        return {bip::create_only, name, ToAccess(readWrite), size};
    case SharedMemoryMode::OpenOnly:
        return {bip::open_only, name, ToAccess(readWrite)};
    case SharedMemoryMode::OpenOrCreate:
        return {bip::open_or_create, name, ToAccess(readWrite), size};
    }
    return {};
}

} // namespace

void SharedMemoryPtr::ResetCreate(SharedMemoryMode mode, const char* name, bool readWrite, uint64_t size)
{
    if (Creates(mode) && !readWrite)
    {
        NEROVAST_LOG(Error, "Cannot create read-only shared memory segment with specified size");
        m_mapping.reset();
        return;
    }

    auto mapping = TryMake<Detail::Mapping>(NEROVAST_TAG("SharedMemory"));
    try
    {
        // The temporary swaps its handle into the wrapper and dies with the empty one. If Obtain()
        // throws, the swap never runs and the wrapper stays nameless.
        if (mapping)
            Obtain(mode, name, readWrite, size).swap(*mapping);
    }
    catch (const bip::interprocess_exception& error)
    {
        NEROVAST_LOG(Error, "Could not create shared memory key ", name, " flags ", readWrite, " size ", size,
                     " error ", error.what());
    }
    // The previous mapping is held until here, so CreateOnly fails for a name that this pointer
    // still has open. After a failure the previous mapping is gone as well.
    m_mapping.reset(mapping.release());
}

void SharedMemoryPtr::ResetOpen(SharedMemoryMode mode, const char* name, bool readWrite)
{
    auto mapping = TryMake<Detail::Mapping>(NEROVAST_TAG("SharedMemory"));
    try
    {
        // Creating modes never reach Obtain() from here, so the size of 0 passed below is never
        // used.
        if (Creates(mode))
            ReportAssertion("Trying to create shared memory without specified size - key: ", name);
        else if (mapping)
            Obtain(mode, name, readWrite, 0).swap(*mapping);
    }
    catch (const bip::interprocess_exception& error)
    {
        NEROVAST_LOG(Error, "Could not create shared memory with mode ", static_cast<uint32_t>(mode), " key ",
                     name, " flags ", readWrite, " error ", error.what());
    }
    m_mapping.reset(mapping.release());
}

bool SharedMemoryPtr::HasName() const { return m_mapping && *GetName() != '\0'; }

const char* SharedMemoryPtr::GetName() const { return m_mapping ? OrEmpty(m_mapping->get_name()) : nullptr; }

// Maps the new view before it lets go of the old one: a failure keeps the old address valid, while
// success ends it.
bool MappedRegionPtr::Remap(const SharedMemoryPtr& memory, bool readWrite, uint64_t size)
{
    MappedRegionPtr mapped = MappedRegion::Create(memory, readWrite, 0, size);
    if (!mapped.GetAddress())
        return false;
    *this = std::move(mapped);
    return true;
}

uint8_t* MappedRegionPtr::GetAddress() const
{
    return m_region ? static_cast<uint8_t*>(m_region->get_address()) : nullptr;
}

SharedMemoryPtr SharedMemory::Create(SharedMemoryMode mode, const char* name, bool readWrite, uint64_t size)
{
    SharedMemoryPtr memory;
    memory.ResetCreate(mode, name, readWrite, size);
    return memory;
}

SharedMemoryPtr SharedMemory::Open(SharedMemoryMode mode, const char* name, bool readWrite)
{
    SharedMemoryPtr memory;
    memory.ResetOpen(mode, name, readWrite);
    return memory;
}

MappedRegionPtr MappedRegion::Create(const SharedMemoryPtr& memory, bool readWrite, uint64_t offset,
                                     uint64_t size)
{
    MappedRegionPtr result;
    result.m_region.reset(TryMake<Detail::Region>(NEROVAST_TAG("SharedMemory")).release());
    // Boost's region has a null address until something is mapped, so callers detect failure by
    // the address.
    if (result.IsEmpty() || memory.IsEmpty())
        return result;

    try
    {
        bip::mapped_region(*memory.m_mapping, ToAccess(readWrite), static_cast<bip::offset_t>(offset), size)
            .swap(*result.m_region);
    }
    catch (const bip::interprocess_exception& error)
    {
        NEROVAST_LOG(Error, "Could not map shared memory with access ", readWrite, " error ", error.what());
    }
    return result;
}

MappedView SharedMemoryPtr::MapView(bool readWrite, uint64_t size) const
{
    MappedView view;
    // Qualified, because the plain name would find this member function instead of the free one.
    if (m_mapping)
        view = Nerovast::MapView(m_mapping->get_mapping_handle().handle,
                                 readWrite ? FILE_MAP_WRITE : FILE_MAP_READ, size);
    if (!view)
        NEROVAST_LOG(Error, "Could not map shared memory with access ", readWrite, " error ", GetLastError());
    return view;
}

// The name is tested first, since a failed creation still leaves a mapping object. Null can also
// mean that only the view failed, in which case the memory stays open.
uint8_t* MappedMemory::Create(SharedMemoryMode mode, const char* name, uint64_t size)
{
    memory.ResetCreate(mode, name, ReadWrite, size);
    return memory.HasName() && region.Remap(memory, ReadWrite, size) ? region.GetAddress() : nullptr;
}

const uint8_t* MappedMemory::Open(const char* name, uint64_t size)
{
    memory.ResetOpen(SharedMemoryMode::OpenOnly, name, ReadOnly);
    return memory.HasName() && region.Remap(memory, ReadOnly, size) ? region.GetAddress() : nullptr;
}

} // namespace Nerovast
