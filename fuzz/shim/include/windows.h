// The few Windows calls that the library's readers make, so that they build for a native fuzzing run. Only
// what the fuzzed code reaches does something; every other call stops the run, so that nothing passes unseen.
#pragma once

#include <cstdint>

using BOOL = int;
using LONG = int32_t;
using DWORD = uint32_t;
using HANDLE = void*;
using HMODULE = void*;
using FARPROC = void (*)();
using LPSECURITY_ATTRIBUTES = void*;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;

struct CRITICAL_SECTION
{
    void* lock;
    LONG RecursionCount;
};

BOOL CloseHandle(HANDLE handle);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        const char* name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);

DWORD GetTickCount();

// Not reached by the fuzzed code.
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, uint64_t size);
BOOL UnmapViewOfFile(const void* view);
HANDLE OpenEventA(DWORD access, BOOL inherit, const char* name);
BOOL SetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
FARPROC GetProcAddress(HMODULE module, const char* name);
