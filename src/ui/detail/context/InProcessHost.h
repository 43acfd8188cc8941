#pragma once

#include "Libraries/Foundation/Memory.h"
#include "Libraries/Foundation/Utility.h"

#include <thread>

namespace Nerovast::UI
{

/// The host's rendering part, which at the host's request runs inside the game's process: its main loop on
/// a thread of its own, its GPU work on the game's. Until it has been started, the calls do nothing.
class InProcessHost : Pinned
{
public:
    bool IsRunning() const { return m_thread.joinable(); }

    /// False, with the reason logged, when the host's library cannot be loaded or run.
    bool Start(Vector<String> arguments);

    /// Waits for the thread, which the host's library must end once it is told to stop.
    void Stop();

    void RunGPU() const { CallIfRunning(m_library.runGPU); }
    void FreeRenderingResources() const { CallIfRunning(m_library.freeRenderingResources); }
    void RecreateRenderingResources() const { CallIfRunning(m_library.recreateRenderingResources); }

private:
    struct InProcessHostLibrary
    {
        void (*startInProcessHost)(int argc, char** argv);
        void (*startGPU)(int deviceKind, void* device);
        void (*runGPU)();
        void (*stopGPU)();
        void (*getGPUSurface)(); ///< Never called, but a library without it is not the host's.
        void (*freeRenderingResources)();
        void (*recreateRenderingResources)();
    };

    bool LoadInProcessHostLibrary();

    void CallIfRunning(void (*entry)()) const
    {
        if (IsRunning())
            entry();
    }

    InProcessHostLibrary m_library{};
    Vector<String> m_arguments; ///< The thread reads these two for as long as it runs.
    Vector<char*> m_argv;
    std::thread m_thread;
};

} // namespace Nerovast::UI
