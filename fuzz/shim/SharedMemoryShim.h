// What the stand-in for named shared memory offers the fuzz targets besides the library's own interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Nerovast::Fuzz
{

/// The bytes of the mapping of that name, as the other process sees them; empty when none is open.
std::span<uint8_t> FindSharedMemory(const char* name);

/// The mapping that holds `address`, and its name; empty when none does.
std::span<uint8_t> FindSharedMemoryHolding(const void* address, std::string& name);

/// The number of mappings still open, to show that an input leaves none behind.
size_t CountSharedMemory();

} // namespace Nerovast::Fuzz
