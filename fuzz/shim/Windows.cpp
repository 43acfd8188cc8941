/*
 * Implements semaphores, critical sections and the tick count with standard C++. A semaphore
 * handle is a KernelObject pointer passed as void*: creation allocates it, release recovers its
 * real type, and CloseHandle() destroys it. A critical section instead owns a heap-allocated
 * recursive mutex from its initialization to its deletion, and must not be used outside that span.
 * The calls at the end abort through NotStoodIn().
 */
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace
{

struct KernelObject
{
    virtual ~KernelObject() = default;
};

// Nothing here waits on a semaphore, but a release past the maximum fails as it would on Windows.
struct SemaphoreObject final : KernelObject
{
    SemaphoreObject(LONG initial, LONG maximum) : count(initial), maximum(maximum) {}
    LONG count;
    LONG maximum;
};

// Being noreturn, it lets the stubs below omit a return value.
[[noreturn]] void NotStoodIn(const char* call)
{
    std::fprintf(stderr, "%s is not stood in for the fuzzing build\n", call);
    std::abort();
}

} // namespace

BOOL CloseHandle(HANDLE handle)
{
    // Deleting null does nothing, and the call then reports failure.
    delete static_cast<KernelObject*>(handle);
    return handle != nullptr;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, const char*)
{
    if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount)
        return nullptr;
    // The cast to the base comes before the conversion to void*, because the handle is cast back
    // to exactly that type.
    return static_cast<KernelObject*>(new SemaphoreObject(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount)
{
    auto* object = dynamic_cast<SemaphoreObject*>(static_cast<KernelObject*>(semaphore));
    // Comparing with the room left avoids overflowing the sum. At count 8 of 10, releasing 3 fails
    // and changes nothing.
    if (!object || releaseCount <= 0 || releaseCount > object->maximum - object->count)
        return FALSE;
    if (previousCount)
        *previousCount = object->count;
    object->count += releaseCount;
    return TRUE;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) { *section = {new std::recursive_mutex, 0}; }
void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    delete static_cast<std::recursive_mutex*>(section->lock);
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
    static_cast<std::recursive_mutex*>(section->lock)->lock();
    // The count changes only while the mutex is held, hence after locking here and before
    // unlocking in LeaveCriticalSection().
    ++section->RecursionCount;
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    --section->RecursionCount;
    static_cast<std::recursive_mutex*>(section->lock)->unlock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    if (!static_cast<std::recursive_mutex*>(section->lock)->try_lock())
        return FALSE;
    ++section->RecursionCount;
    return TRUE;
}

DWORD GetTickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast wraps after 2^32 milliseconds, about 49.7 days, so compare ticks by unsigned
    // difference.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void* MapViewOfFile(HANDLE, DWORD, DWORD, DWORD, uint64_t) { NotStoodIn("MapViewOfFile"); }
BOOL UnmapViewOfFile(const void*) { NotStoodIn("UnmapViewOfFile"); }
HANDLE OpenEventA(DWORD, BOOL, const char*) { NotStoodIn("OpenEventA"); }
BOOL SetEvent(HANDLE) { NotStoodIn("SetEvent"); }
DWORD WaitForSingleObject(HANDLE, DWORD) { NotStoodIn("WaitForSingleObject"); }
DWORD WaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD) { NotStoodIn("WaitForMultipleObjects"); }
FARPROC GetProcAddress(HMODULE, const char*) { NotStoodIn("GetProcAddress"); }
