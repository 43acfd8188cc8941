// NerovastUI_HostLibrary as far as this project needs one. It renders nothing, and keeps a record of calls.
#include <windows.h>

#include <mutex>
#include <string>

#define EXPORT extern "C" __declspec(dllexport)

namespace
{

std::mutex mutex;
std::string calls;

// Not std::counting_semaphore, which in GCC 12 can miss a release and sleep for ever.
const HANDLE started = CreateEventW(nullptr, FALSE, FALSE, nullptr);
const HANDLE stopRequested = CreateEventW(nullptr, FALSE, FALSE, nullptr);

void Record(const std::string& call)
{
    const std::lock_guard lock(mutex);
    calls += call + "; ";
}

} // namespace

/// Runs on a thread of its own, until StopGPU().
EXPORT void StartInProcessHost(int argc, char** argv)
{
    std::string call = "StartInProcessHost";
    for (int i = 0; i < argc; ++i)
        call.append(" ").append(argv[i]);
    Record(call);

    SetEvent(started);
    WaitForSingleObject(stopRequested, INFINITE);
    Record("returned");
}

/// Called on the game's thread while the other one starts: bringing the two in step is this library's job.
EXPORT void StartGPU(int deviceKind, void* device)
{
    WaitForSingleObject(started, INFINITE);
    Record("StartGPU " + std::to_string(deviceKind) + (device ? " device" : " null"));
}

EXPORT void RunGPU() { Record("RunGPU"); }

EXPORT void StopGPU()
{
    Record("StopGPU");
    SetEvent(stopRequested);
}

#ifndef WITHOUT_GPU_SURFACE
EXPORT void GetGPUSurface() { Record("GetGPUSurface"); }
#endif

EXPORT void FreeRenderingResources() { Record("FreeRenderingResources"); }

EXPORT void RecreateRenderingResources() { Record("RecreateRenderingResources"); }

/// Not one of the seven: lets a test see the record, while no other call is under way.
EXPORT const char* GetRecordedCalls() { return calls.c_str(); }
