#include "ui/detail/context/InProcessHost.h"

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/Foundation/Logger.h"

#include <system_error>

namespace Nerovast::UI
{

bool InProcessHost::Start(Vector<String> arguments)
{
    if (!LoadInProcessHostLibrary())
        return false;

    m_arguments = std::move(arguments);
    m_argv.clear();
    for (String& argument : m_arguments)
        m_argv.push_back(argument.data());
    m_argv.push_back(nullptr);

    try
    {
        m_thread =
            std::thread(m_library.startInProcessHost, static_cast<int>(m_arguments.size()), m_argv.data());
    }
    catch (const std::system_error& error)
    {
        NEROVAST_LOG(Error, "Unable to start the thread of the in-process renderer: ", error.what());
        return false;
    }

    constexpr int NoDeviceOfTheGame = 3;
    m_library.startGPU(NoDeviceOfTheGame, nullptr);
    return true;
}

void InProcessHost::Stop()
{
    if (!IsRunning())
        return;
    m_library.runGPU();
    m_library.stopGPU();
    m_thread.join();
}

bool InProcessHost::LoadInProcessHostLibrary()
{
    // Never unloaded: a browser engine leaves threads and hooks behind that would outlive its code.
    const HMODULE module = LoadLibraryA("NerovastUI_HostLibrary");
    if (!module)
    {
        NEROVAST_LOG(Error, "Unable to load in-process renderer library");
        return false;
    }

    const auto find = [module]<class Function>(Function*& entry, const char* name) {
        return (entry = FindExport<Function>(module, name)) != nullptr;
    };
    const bool isComplete = find(m_library.startInProcessHost, "StartInProcessHost") &&
                            find(m_library.startGPU, "StartGPU") && find(m_library.runGPU, "RunGPU") &&
                            find(m_library.stopGPU, "StopGPU") &&
                            find(m_library.getGPUSurface, "GetGPUSurface") &&
                            find(m_library.freeRenderingResources, "FreeRenderingResources") &&
                            find(m_library.recreateRenderingResources, "RecreateRenderingResources");
    if (!isComplete)
        NEROVAST_LOG(Error, "Unable to procedures for in-process load library");
    return isComplete;
}

} // namespace Nerovast::UI
