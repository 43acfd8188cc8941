// Stands in for the library's SharedMemory.cpp, whose Boost.Interprocess mappings exist only on Windows. A
// mapping here is a zeroed heap block of exactly its size, kept by name as long as a holder or a view keeps
// it, so that a read or write past it is a heap overflow that AddressSanitizer reports. As on Windows, a view
// may not reach past its mapping, opening a name that is not there fails, and creating one that is fails too.
#include "Libraries/IPC/SharedMemory.h"

#include "Libraries/Foundation/Logger.h"
#include "Libraries/Foundation/Memory.h"
#include "SharedMemoryShim.h"

#include <map>
#include <string>

namespace Nerovast
{
namespace
{

// The weak entries in the name table own nothing, so a block lives exactly as long as some
// Mapping, Region or local copy shares it.
struct Block
{
    // The bytes are an allocation of their own, so their end is the end of a heap block even when
    // make_shared lays out the Block itself. The empty parentheses zero them.
    explicit Block(uint64_t size) : bytes(new uint8_t[size]()), size(size) {}
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t size;
};

// An entry outlives its block: it stays, expired, until a creation under the same name overwrites
// it or CountSharedMemory() erases it.
std::map<std::string, std::weak_ptr<Block>>& GetNames()
{
    static std::map<std::string, std::weak_ptr<Block>> names;
    return names;
}

std::shared_ptr<Block> Find(const std::string& name)
{
    // lock() yields null for an expired entry, so a name whose last holder has gone looks the same
    // as one that was never created.
    const auto found = GetNames().find(name);
    return found == GetNames().end() ? nullptr : found->second.lock();
}

} // namespace

struct Detail::Mapping
{
    std::shared_ptr<Block> block;
    // Set only together with the block, so it stays empty after a failure, which is what HasName()
    // tests.
    std::string name;
};

struct Detail::Region
{
    // The region's own share keeps `address` valid after the SharedMemoryPtr that it was mapped
    // from is reset.
    std::shared_ptr<Block> block;
    uint8_t* address = nullptr;
};

void Detail::SharedMemoryDeleter::operator()(Mapping* mapping) const { Deleter()(mapping); }
void Detail::SharedMemoryDeleter::operator()(Region* region) const { Deleter()(region); }

void SharedMemoryPtr::ResetCreate(SharedMemoryMode mode, const char* name, bool readWrite, uint64_t size)
{
    if (mode != SharedMemoryMode::OpenOnly && !readWrite)
    {
        NEROVAST_LOG(Error, "Cannot create read-only shared memory segment with specified size");
        m_mapping.reset();
        return;
    }

    auto mapping = TryMake<Detail::Mapping>(NEROVAST_TAG("SharedMemory"));
    if (mapping)
    {
        // CreateOnly turns a block that exists into a failure. Other modes join it at the size it
        // already has: asking for 8192 bytes of a 4096-byte block succeeds here, and a later view
        // of 8192 is refused. A new block needs a size other than zero.
        std::shared_ptr<Block> block = Find(name);
        if (mode == SharedMemoryMode::CreateOnly && block)
            block = nullptr;
        else if (mode != SharedMemoryMode::OpenOnly && !block && size != 0)
            GetNames()[name] = block = std::make_shared<Block>(size);
        if (block)
            *mapping = {block, name};
        else
            NEROVAST_LOG(Error, "Could not create shared memory key ", name, " flags ", readWrite, " size ",
                         size, " error ", "stood in");
    }
    // The old mapping goes only now, so a block that this pointer alone held was still found
    // above, and CreateOnly on its own name fails. After a failed lookup the new mapping has
    // neither block nor name.
    m_mapping.reset(mapping.release());
}

// There is no size to create with, so any mode but OpenOnly is reported and leaves a mapping
// without a name.
void SharedMemoryPtr::ResetOpen(SharedMemoryMode mode, const char* name, bool readWrite)
{
    auto mapping = TryMake<Detail::Mapping>(NEROVAST_TAG("SharedMemory"));
    if (mode != SharedMemoryMode::OpenOnly)
        ReportAssertion("Trying to create shared memory without specified size - key: ", name);
    else if (mapping)
    {
        if (std::shared_ptr<Block> block = Find(name))
            *mapping = {block, name};
        else
            NEROVAST_LOG(Error, "Could not create shared memory with mode ", static_cast<uint32_t>(mode),
                         " key ", name, " flags ", readWrite, " error ", "stood in");
    }
    m_mapping.reset(mapping.release());
}

bool SharedMemoryPtr::HasName() const { return m_mapping && !m_mapping->name.empty(); }

const char* SharedMemoryPtr::GetName() const { return m_mapping ? m_mapping->name.c_str() : nullptr; }

bool MappedRegionPtr::Remap(const SharedMemoryPtr& memory, bool readWrite, uint64_t size)
{
    // The new view is made aside and moved in only when it has an address, so a failure leaves the
    // previous view in place.
    MappedRegionPtr mapped = MappedRegion::Create(memory, readWrite, 0, size);
    if (!mapped.GetAddress())
        return false;
    *this = std::move(mapped);
    return true;
}

uint8_t* MappedRegionPtr::GetAddress() const { return m_region ? m_region->address : nullptr; }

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
    // A failure past this allocation returns a region that is not empty but has a null address, so
    // callers test GetAddress().
    result.m_region.reset(TryMake<Detail::Region>(NEROVAST_TAG("SharedMemory")).release());
    if (result.IsEmpty() || memory.IsEmpty() || !memory.m_mapping->block)
        return result;

    const std::shared_ptr<Block>& block = memory.m_mapping->block;
    // Subtracting after the offset is checked cannot wrap, as offset + size could. In a block of
    // 4096 bytes, offset 4000 admits size 96 and refuses 97.
    if (offset > block->size || size > block->size - offset)
        NEROVAST_LOG(Error, "Could not map shared memory with access ", readWrite, " error ", "stood in");
    else
        *result.m_region = {block, block->bytes.get() + offset};
    return result;
}

uint8_t* MappedMemory::Create(SharedMemoryMode mode, const char* name, uint64_t size)
{
    memory.ResetCreate(mode, name, ReadWrite, size);
    // Only the returned pointer tells success: when mapping fails, `region` may still hold its
    // earlier view.
    return memory.HasName() && region.Remap(memory, ReadWrite, size) ? region.GetAddress() : nullptr;
}

const uint8_t* MappedMemory::Open(const char* name, uint64_t size)
{
    memory.ResetOpen(SharedMemoryMode::OpenOnly, name, ReadOnly);
    return memory.HasName() && region.Remap(memory, ReadOnly, size) ? region.GetAddress() : nullptr;
}

std::span<uint8_t> Fuzz::FindSharedMemory(const char* name)
{
    // This share ends on return, so the span is valid only while another holder keeps the block.
    const std::shared_ptr<Block> block = Find(name);
    return block ? std::span(block->bytes.get(), block->size) : std::span<uint8_t>();
}

std::span<uint8_t> Fuzz::FindSharedMemoryHolding(const void* address, std::string& name)
{
    const auto* byte = static_cast<const uint8_t*>(address);
    for (const auto& [key, entry] : GetNames())
    {
        const std::shared_ptr<Block> block = entry.lock();
        // The range is half open: an address just past the last byte belongs to no block, and
        // `name` is then left as it was.
        if (block && byte >= block->bytes.get() && byte < block->bytes.get() + block->size)
        {
            name = key;
            return {block->bytes.get(), block->size};
        }
    }
    return {};
}

size_t Fuzz::CountSharedMemory()
{
    // Expired entries must go first, or they would count as open: with two blocks made and one
    // released, the table still has two entries, and the result is 1.
    std::erase_if(GetNames(), [](const auto& entry) { return entry.second.expired(); });
    return GetNames().size();
}

} // namespace Nerovast
