#include "ui/state/ActiveParams.h"

#include "Libraries/Foundation/Logger.h"

#include <algorithm>

namespace Nerovast::UI
{

ActiveParamsBase::ActiveParamsBase(uint32_t viewId, ViewParams&& params, HANDLE hostProcess,
                                   ListenerHolder&& listener, BufferEvents&& events, const WString& path,
                                   IPC::RPC& rpc)
    : BufferEvents(std::move(events)), id(viewId), params(std::move(params)), hostProcess(hostProcess),
      binder(viewId, rpc), requestedPath(path), currentPath(path), listener(std::move(listener))
{
}

ActiveParamsBase::~ActiveParamsBase() { ActiveParamsBase::Retire(); }

void ActiveParamsBase::Retire()
{
    if (listener && !imageData.empty())
        ReportAssertion("Found still alive image objects on View destruction");

    for (size_t buffer = 0; buffer < buffers.size(); ++buffer)
    {
        signalEvents[buffer].Close();
        lockEvents[buffer].Close();
    }
    ResetBuffers();

    for (uint32_t buffer = 0; listener && buffer < params.GetSurfaceCount(); ++buffer)
    {
        listener->DestroySurface(Widen(params.clientSurfaces[buffer]), params.options.UsesSharedMemory);
        CloseHostHandle(params.hostSurfaces[buffer]);
    }
    ReleaseQueuedSurfaces(nullptr);

    binder.Close();
    childSurfaces.clear();
    cpuCopy.reset();
    clickThroughTexture.reset();
    listener.reset();
}

void ActiveParamsBase::ReleaseQueuedSurfaces(const uint32_t* upTo)
{
    // Each surface leaves the queue before the game hears of it. If the game then destroys the view,
    // Retire() finds just the surfaces that have not gone back yet.
    while (listener && !releaseQueue.empty())
    {
        auto& [hostSurfaces, clientSurfaces] = releaseQueue.front();
        if (upTo && std::ranges::count(clientSurfaces, *upTo) != 0)
            return;
        for (uint32_t& handle : hostSurfaces)
            CloseHostHandle(std::exchange(handle, 0));

        const uint32_t surface = std::exchange(clientSurfaces[clientSurfaces[0] != 0 ? 0 : 1], 0);
        if (clientSurfaces[1] == 0)
            releaseQueue.pop_front();
        listener->DestroySurface(Widen(surface), params.options.UsesSharedMemory);
    }
}

void ActiveParamsBase::ResetBuffers()
{
    for (SurfaceBuffer& buffer : buffers)
        buffer.Reset();
    buffersAreStale = false;
}

void ActiveParamsBase::CloseHostHandle(uint32_t handle) const
{
    // Windows would close it without a target process too, but Wine insists on one.
    HANDLE copy = nullptr;
    if (params.options.UsesSharedMemory && handle != 0 &&
        DuplicateHandle(hostProcess, ToHandle(handle), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS))
    {
        CloseHandle(copy);
    }
}

void ActiveParamsDx9::Retire()
{
    occlusionQuery.Reset();
    ActiveParamsWin::Retire();
}

void ActiveParamsDx9::FreeRenderingResources()
{
    clickThroughTexture.reset();
    occlusionQuery.Reset();
    queryPending = false;
    for (SurfaceBuffer& buffer : buffers)
        buffer.Reset();
    for (auto& [surfaceId, child] : childSurfaces)
        child.texture.reset();
}

} // namespace Nerovast::UI
