#pragma once

#include <Nerovast/Allocator.h>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Testing
{

/// The tests' memory checker. It fails the running test on a leak, a double free, a foreign block or a write
/// past a block's end. Each block lies against a guard page and becomes unreadable when freed, so that a
/// stray read ends the test on the spot.
class CheckingAllocator final : public Nerovast::MemoryManagement::IAllocator
{
public:
    struct Statistics
    {
        size_t requests = 0;
        size_t refusals = 0;
        size_t liveBlocks = 0;
        size_t liveBytes = 0;
        size_t largestRequest = 0;
        std::string lastTag; ///< "file:line"
    };

    ~CheckingAllocator() override;

    void* Allocate(size_t size, const char* file, int line) override;
    void Deallocate(void* pointer) override;

    /// Refuses the n-th request from now, counted from 1, and `count - 1` more after it.
    void Refuse(size_t n, size_t count = 1);
    void RefuseAll() { Refuse(1, SIZE_MAX / 2); }
    void RefuseNone() { Refuse(1, 0); }

    Statistics GetStatistics() const;

private:
    struct Block
    {
        uint8_t* pages;
        size_t size;
        std::string tag;
    };

    mutable std::mutex m_mutex;
    std::unordered_map<void*, Block> m_live;
    std::deque<uint8_t*> m_quarantine; // Freed pages stay reserved for a while, so no new block hides them.
    Statistics m_statistics;
    size_t m_refuseFrom = 0;
    size_t m_refuseUntil = 0;
};

} // namespace Testing
