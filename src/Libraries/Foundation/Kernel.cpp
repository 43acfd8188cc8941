#include "Libraries/Foundation/Kernel.h"

namespace Nerovast
{
namespace
{

WaitResult WaitFor(HANDLE handle, uint32_t timeoutMs)
{
    return WaitForSingleObject(handle, timeoutMs) == WAIT_OBJECT_0 ? WaitResult::Signalled
                                                                   : WaitResult::NotSignalled;
}

} // namespace

MappedView MapView(HANDLE mapping, DWORD access, uint64_t size)
{
    return MappedView(static_cast<uint8_t*>(MapViewOfFile(mapping, access, 0, 0, size)));
}

bool NamedEvent::Open(const char* name)
{
    m_handle.reset(OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name));
    return IsOpen();
}

WaitResult NamedEvent::TryWait() const { return WaitFor(m_handle.get(), 0); }

WaitResult NamedEvent::Wait() const { return WaitFor(m_handle.get(), INFINITE); }

DWORD NamedEvent::WaitWhileRunning(HANDLE process, uint32_t timeoutMs) const
{
    // The event comes first, so that what a process delivered before it ended is still taken.
    const HANDLE handles[] = {m_handle.get(), process};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
    return result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT ? result : WAIT_FAILED;
}

std::optional<size_t> TakeFirstSet(std::span<const HANDLE> events)
{
    // Waiting for any one, the kernel takes only the lowest that is set.
    const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, 0);
    if (result == WAIT_TIMEOUT)
        return events.size();
    if (result - WAIT_OBJECT_0 < events.size())
        return result - WAIT_OBJECT_0;
    return std::nullopt;
}

bool Semaphore::Create(const char* name, unsigned initialCount)
{
    m_handle.reset(CreateSemaphoreA(nullptr, static_cast<LONG>(initialCount), 0x7FFFFFFF, name));
    return m_handle != nullptr;
}

Semaphore::ReleaseResult Semaphore::Release() const
{
    return m_handle && ReleaseSemaphore(m_handle.get(), 1, nullptr) ? ReleaseResult::Success
                                                                    : ReleaseResult::Failure;
}

bool CriticalSection::IsHeldByThisThread()
{
    if (!TryEnterCriticalSection(&m_section))
        return false;
    const bool wasHeld = m_section.RecursionCount > 1;
    Leave();
    return wasHeld;
}

bool ProcessHandles::WaitAndClose(uint32_t timeoutMs)
{
    const bool ended = !process || WaitFor(process.get(), timeoutMs) == WaitResult::Signalled;
    process.reset();
    job.reset();
    return ended;
}

} // namespace Nerovast
