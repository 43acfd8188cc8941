#include "support/CheckingAllocator.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

namespace Testing
{
namespace
{

constexpr size_t PageSize = 4096;
constexpr size_t Alignment = 8;
constexpr size_t QuarantineLength = 1024;
constexpr uint8_t Filler = 0xCD;

size_t RoundUp(size_t size, size_t step) { return (size + step - 1) / step * step; }

} // namespace

CheckingAllocator::~CheckingAllocator()
{
    for (const auto& [pointer, block] : m_live)
        ADD_FAILURE() << "leaked " << block.size << " bytes from " << block.tag;
    for (uint8_t* pages : m_quarantine)
        VirtualFree(pages, 0, MEM_RELEASE);
}

void* CheckingAllocator::Allocate(size_t size, const char* file, int line)
{
    const std::lock_guard lock(m_mutex);
    const size_t request = ++m_statistics.requests;
    m_statistics.largestRequest = std::max(m_statistics.largestRequest, size);
    m_statistics.lastTag = std::string(file) + ":" + std::to_string(line);
    if (request >= m_refuseFrom && request < m_refuseUntil)
    {
        ++m_statistics.refusals;
        return nullptr;
    }

    const size_t padded = RoundUp(std::max<size_t>(size, 1), Alignment);
    const size_t usable = RoundUp(padded, PageSize);
    auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, usable + PageSize, MEM_RESERVE, PAGE_NOACCESS));
    if (!pages || !VirtualAlloc(pages, usable, MEM_COMMIT, PAGE_READWRITE))
    {
        ADD_FAILURE() << "cannot give " << size << " bytes to " << m_statistics.lastTag;
        return nullptr;
    }

    uint8_t* pointer = pages + usable - padded;
    std::fill_n(pointer, padded, Filler);
    m_live.emplace(pointer, Block{pages, size, m_statistics.lastTag});
    ++m_statistics.liveBlocks;
    m_statistics.liveBytes += size;
    return pointer;
}

void CheckingAllocator::Deallocate(void* pointer)
{
    const std::lock_guard lock(m_mutex);
    const auto node = m_live.extract(pointer);
    ASSERT_FALSE(node.empty()) << "freed twice, or not a block of this allocator: " << pointer;

    const Block& block = node.mapped();
    const auto* bytes = static_cast<const uint8_t*>(pointer);
    const auto isFiller = [](uint8_t byte) { return byte == Filler; };
    EXPECT_TRUE(std::all_of(bytes + block.size, bytes + RoundUp(block.size, Alignment), isFiller))
        << "written past the end of a block from " << block.tag;
    --m_statistics.liveBlocks;
    m_statistics.liveBytes -= block.size;

    VirtualFree(block.pages, RoundUp(std::max<size_t>(block.size, 1), PageSize), MEM_DECOMMIT);
    m_quarantine.push_back(block.pages);
    if (m_quarantine.size() > QuarantineLength)
    {
        VirtualFree(m_quarantine.front(), 0, MEM_RELEASE);
        m_quarantine.pop_front();
    }
}

void CheckingAllocator::Refuse(size_t n, size_t count)
{
    const std::lock_guard lock(m_mutex);
    m_refuseFrom = m_statistics.requests + n;
    m_refuseUntil = m_refuseFrom + count;
}

CheckingAllocator::Statistics CheckingAllocator::GetStatistics() const
{
    const std::lock_guard lock(m_mutex);
    return m_statistics;
}

} // namespace Testing
