/*
 * Wraps Windows file mappings, each mapped whole, so that two processes can reach the same bytes
 * by name. Failure is not thrown: the object tests false and its size is 0.
 */
#include "host/Memory.h"

#include <algorithm>

namespace StandIn
{

std::string MakeUniqueName()
{
    static unsigned count = 0;
    return "StandIn-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
}

Memory Memory::Create(const std::string& name, size_t size)
{
    // A name already in use yields the existing mapping, at its own size.
    return Adopt(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(size >> 32),
                                    DWORD(size), name.empty() ? nullptr : name.c_str()));
}

Memory Memory::Open(const std::string& name)
{
    return Adopt(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
}

Memory Memory::Borrow(HANDLE mapping)
{
    Memory memory;
    memory.m_view.reset(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    return memory;
}

Memory Memory::Adopt(HANDLE mapping)
{
    Memory memory = Borrow(mapping);
    // Kept even if the view could not be mapped, so that the handle is still closed.
    memory.m_handle.reset(mapping);
    return memory;
}

size_t Memory::GetSize() const
{
    MEMORY_BASIC_INFORMATION region{};
    return m_view && VirtualQuery(m_view.get(), &region, sizeof(region)) ? region.RegionSize : 0;
}

std::string Memory::Read(size_t offset, size_t size) const
{
    const size_t room = GetSize();
    // Comparing with room - offset avoids a sum that could overflow: at offset 8000 of 8192, a
    // read of 500 returns 192 bytes.
    return offset < room ? std::string(At<char>(offset), std::min(size, room - offset)) : std::string();
}

void Memory::Write(size_t offset, std::string_view bytes) const
{
    const size_t room = GetSize();
    if (offset < room)
        bytes.substr(0, room - offset).copy(At<char>(offset), room - offset);
}

} // namespace StandIn
