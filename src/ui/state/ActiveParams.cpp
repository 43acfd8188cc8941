#include "ui/state/ActiveParams.h"

#include "Libraries/Foundation/Logger.h"

#include <algorithm>
#include <span>

namespace Nerovast::UI
{

ActiveParamsBase::ActiveParamsBase(uint32_t viewId, ViewParams&& params, HANDLE hostProcess,
                                   ListenerHolder&& listener, BufferEvents&& events, const WString& path,
                                   IPC::RPC& rpc)
    : BufferEvents(std::move(events)), id(viewId), params(std::move(params)), hostProcess(hostProcess),
      binder(viewId, rpc), requestedPath(path), currentPath(path), listener(std::move(listener))
{
}

// A view is retired before it ends; what it holds then goes without a call to the game.
ActiveParamsBase::~ActiveParamsBase() = default;

void ActiveParamsBase::Retire(GameCalls& game)
{
    ListenerHolder leaving = std::move(listener);
    if (leaving && !imageData.empty())
        ReportAssertion("Found still alive image objects on View destruction");

    for (size_t buffer = 0; buffer < buffers.size(); ++buffer)
    {
        signalEvents[buffer].Close();
        lockEvents[buffer].Close();
    }
    ResetBuffers();

    // Out of the view before the game hears of them: whatever it does meanwhile, each goes back once.
    const SurfacePair current = std::exchange(params.clientSurfaces, {});
    List<BuffersContainer> replaced = std::move(releaseQueue);
    for (uint32_t buffer = 0; leaving && buffer < params.GetSurfaceCount(); ++buffer)
    {
        game.Make([&] { leaving->DestroySurface(Widen(current[buffer]), params.options.UsesSharedMemory); });
        CloseHostHandle(params.hostSurfaces[buffer]);
    }
    for (; leaving && !replaced.empty(); replaced.pop_front())
    {
        const auto& [hostSurfaces, clientSurfaces, width, height, generation] = replaced.front();
        for (const uint32_t handle : hostSurfaces)
            CloseHostHandle(handle);
        // A set that was going back when the game destroyed the view has some of its surfaces back already.
        for (const uint32_t surface : std::span(clientSurfaces).first(params.GetSurfaceCount()))
        {
            if (surface != 0)
                game.Make([&] { leaving->DestroySurface(Widen(surface), params.options.UsesSharedMemory); });
        }
    }

    binder.Close();
    childSurfaces.clear();
    cpuCopy.reset();
    clickThroughTexture.reset();
    ReleaseListener(leaving, game);
}

void ActiveParamsBase::ReleaseQueuedSurfaces(uint32_t kept, GameCalls& game)
{
    while (listener && !releaseQueue.empty() && releaseQueue.front().generation != kept)
        HandBackOldest(game);
}

void ActiveParamsBase::QueueUnused(List<BuffersContainer>& unused)
{
    for (BuffersContainer& set : unused)
        set.generation = Unused;
    releaseQueue.splice(releaseQueue.begin(), unused);
}

void ActiveParamsBase::HandBackUnused(GameCalls& game)
{
    while (listener && !releaseQueue.empty() && releaseQueue.front().generation == Unused)
        HandBackOldest(game);
}

void ActiveParamsBase::HandBackOldest(GameCalls& game)
{
    // Each surface leaves the queue before the game hears of it. If the game then destroys the view,
    // Retire() finds just the surfaces that have not gone back yet.
    auto& [hostSurfaces, clientSurfaces, width, height, generation] = releaseQueue.front();
    for (uint32_t& handle : hostSurfaces)
        CloseHostHandle(std::exchange(handle, 0));

    const uint32_t surface = std::exchange(clientSurfaces[clientSurfaces[0] != 0 ? 0 : 1], 0);
    if (clientSurfaces[0] == 0 && clientSurfaces[1] == 0)
        releaseQueue.pop_front();
    if (surface != 0)
        game.Make([&] { listener->DestroySurface(Widen(surface), params.options.UsesSharedMemory); });
}

void ActiveParamsBase::KeepSignalledFrames()
{
    // An on-demand view is drawn from its first buffer, and only once its frame has been asked for.
    if (params.options.IsOnDemand)
    {
        if (frameRequested && !frameReady && signalEvents[0].TryWait() == WaitResult::Signalled)
        {
            frameReady = true;
            readyGeneration = hostGeneration;
        }
        return;
    }
    for (size_t buffer = 0; buffer < signalledFrames.size(); ++buffer)
    {
        if (!signalledFrames[buffer] && signalEvents[buffer].TryWait() == WaitResult::Signalled)
            signalledFrames[buffer] = hostGeneration;
    }
}

std::optional<std::pair<uint32_t, uint32_t>> ActiveParamsBase::TakeKeptFrame()
{
    // Counted back from the newest set that the host has heard of, which also holds after the count wraps.
    std::optional<uint32_t> oldest;
    for (uint32_t buffer = 0; buffer < signalledFrames.size(); ++buffer)
    {
        const auto& kept = signalledFrames[buffer];
        if (kept && (!oldest || hostGeneration - *kept > hostGeneration - *signalledFrames[*oldest]))
            oldest = buffer;
    }
    if (!oldest)
        return std::nullopt;
    return std::pair(*oldest, *std::exchange(signalledFrames[*oldest], std::nullopt));
}

auto ActiveParamsBase::GetSurfaceSet(uint32_t generation) const -> std::optional<BuffersContainer>
{
    if (generation == surfaceGeneration)
        return BuffersContainer{params.hostSurfaces, params.clientSurfaces, params.options.Width,
                                params.options.Height, surfaceGeneration};
    for (const BuffersContainer& replaced : releaseQueue)
    {
        if (replaced.generation == generation)
            return replaced;
    }
    return std::nullopt;
}

void ActiveParamsBase::ResetBuffers()
{
    for (SurfaceBuffer& buffer : buffers)
        buffer.Reset();
}

void ActiveParamsBase::CloseHostHandle(uint32_t handle) const
{
    if (params.options.UsesSharedMemory)
        CloseInHost(hostProcess, handle);
}

void CloseInHost(HANDLE hostProcess, uint32_t handle)
{
    // Windows would close it without a target process too, but Wine insists on one.
    HANDLE copy = nullptr;
    if (handle != 0 && DuplicateHandle(hostProcess, ToHandle(handle), GetCurrentProcess(), &copy, 0, FALSE,
                                       DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS))
    {
        CloseHandle(copy);
    }
}

void ActiveParamsDx9::Retire(GameCalls& game)
{
    occlusionQuery.Reset();
    ActiveParamsWin::Retire(game);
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
