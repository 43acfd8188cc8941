// Thin owners of the kernel objects that the library uses. They report by result and never log or raise.
#pragma once

#include "Libraries/Foundation/Utility.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace Nerovast
{

struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct ViewUnmapper
{
    void operator()(uint8_t* view) const { UnmapViewOfFile(view); }
};
using MappedView = std::unique_ptr<uint8_t[], ViewUnmapper>;

/// Maps the first `size` bytes of a file mapping; empty on failure.
MappedView MapView(HANDLE mapping, DWORD access, uint64_t size);

enum class WaitResult
{
    Signalled = 0,
    NotSignalled = 1,
};

/// An event that another process made.
class NamedEvent
{
public:
    bool Open(const char* name);
    void Close() { m_handle.reset(); }
    bool IsOpen() const { return m_handle != nullptr; }

    WaitResult TryWait() const;
    WaitResult Wait() const;

    /// Waits for the event, but no longer than `process` lives. Returns WAIT_OBJECT_0 or WAIT_TIMEOUT,
    /// and WAIT_FAILED also when the process has ended without setting the event.
    DWORD WaitWhileRunning(HANDLE process, uint32_t timeoutMs) const;

    void Set() const { SetEvent(m_handle.get()); }
    HANDLE GetHandle() const { return m_handle.get(); }

private:
    UniqueHandle m_handle;
};

class Semaphore
{
public:
    enum class ReleaseResult
    {
        Success = 0,
        Failure = 2,
    };

    /// Opens the semaphore instead when the name exists.
    bool Create(const char* name, unsigned initialCount);
    ReleaseResult Release() const;

private:
    UniqueHandle m_handle;
};

/// The library's one kind of lock. The thread that holds it may enter it again.
class CriticalSection : Pinned
{
public:
    CriticalSection() { InitializeCriticalSection(&m_section); }
    ~CriticalSection() { DeleteCriticalSection(&m_section); }

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }
    bool IsHeldByThisThread();

private:
    CRITICAL_SECTION m_section{};
};

class [[nodiscard]] ScopedLock : Pinned
{
public:
    explicit ScopedLock(CriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~ScopedLock() { m_section.Leave(); }

private:
    CriticalSection& m_section;
};

/// Takes the first of up to MAXIMUM_WAIT_OBJECTS events that is set, as a wait for it alone would, without
/// waiting; the others stay as they are. Returns its index, `events.size()` when none is set, and nothing
/// when the wait failed.
std::optional<size_t> TakeFirstSet(std::span<const HANDLE> events);

/// A child process and the job that ends it when closed.
struct ProcessHandles
{
    UniqueHandle process;
    UniqueHandle job;

    /// Whether a process was started; it may have ended since.
    bool IsRunning() const { return process != nullptr; }

    /// Closes both handles after the wait. False when the process had not ended by then.
    bool WaitAndClose(uint32_t timeoutMs);
};

/// Milliseconds since the system started; wraps after 49.7 days.
inline uint32_t GetMilliseconds() { return GetTickCount(); }

/// An exported function of a module; null when the module is null or lacks it.
template <class Function>
Function* FindExport(HMODULE module, const char* name)
{
    void* address = module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
    return reinterpret_cast<Function*>(address);
}

} // namespace Nerovast
