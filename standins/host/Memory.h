#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace StandIn
{

struct Closer
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

using Handle = std::unique_ptr<void, Closer>;

/// A name for a kernel object that no other process will come up with.
std::string MakeUniqueName();

/// Shared memory, mapped whole for reading and writing. It tests false when it could not be had.
class Memory
{
public:
    /// An empty name makes memory that only its handle leads to.
    static Memory Create(const std::string& name, size_t size);
    static Memory Open(const std::string& name);

    /// Maps a handle that remains somebody else's to close.
    static Memory Borrow(HANDLE mapping);

    explicit operator bool() const { return m_view != nullptr; }
    HANDLE GetHandle() const { return m_handle.get(); }

    /// Rounded up to whole pages.
    size_t GetSize() const;

    template <class T>
    T* At(size_t offset = 0) const
    {
        return reinterpret_cast<T*>(static_cast<char*>(m_view.get()) + offset);
    }

    /// Neither goes past the end of the memory, whatever the sizes that another process wrote say: a read
    /// returns what is there, and a write keeps what fits.
    std::string Read(size_t offset, size_t size) const;
    void Write(size_t offset, std::string_view bytes) const;

private:
    struct Unmapper
    {
        void operator()(void* view) const { UnmapViewOfFile(view); }
    };

    static Memory Adopt(HANDLE mapping);

    Handle m_handle;
    std::unique_ptr<void, Unmapper> m_view;
};

} // namespace StandIn
