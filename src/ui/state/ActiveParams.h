#pragma once

#include "Binding/ViewBinder.h"
#include "ui/state/Surfaces.h"
#include "ui/state/ViewParams.h"

#include <Nerovast/View.h>

#include <optional>

namespace Nerovast::UI
{

/// How the two sides pass each of a view's buffers back and forth.
struct BufferEvents
{
    std::array<NamedEvent, 2> signalEvents; ///< The host sets one when that buffer holds a new frame.
    std::array<NamedEvent, 2> lockEvents;   ///< The library sets one to hand that buffer back.
};

/// Everything about one live view.
///
/// The game may destroy a view from inside any callback. Destroying therefore comes in two steps: Retire()
/// does at once all that the game and the host can see, and the memory goes with the last ViewRef. Code that
/// calls the game holds a ViewRef, and asks IsLive() before it goes on.
///
/// A completed resize changes the size and surfaces in `params`, `surfaceGeneration` and `releaseQueue`,
/// under the context's lock, on the game's thread or inside a call that holds the lock. All the rest belongs
/// to the game's thread.
///
/// Each set of surfaces has a generation, counted up by every resize. The host draws into the newest set that
/// it has been told of, so a frame belongs to the set that was newest at the host when the frame was taken.
struct ActiveParamsBase : BufferEvents, Pinned
{
    /// One set of surfaces, with the size it was made for: the current one, or one that a resize replaced and
    /// that the host may still be drawing into.
    struct BuffersContainer
    {
        SurfacePair hostSurfaces;
        SurfacePair clientSurfaces;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t generation = 0;
    };

    struct FreeDeleter
    {
        void operator()(uint8_t* block) const { std::free(block); }
    };

    ActiveParamsBase(uint32_t viewId, ViewParams&& params, HANDLE hostProcess, ListenerHolder&& listener,
                     BufferEvents&& events, const WString& path, IPC::RPC& rpc);
    virtual ~ActiveParamsBase();

    bool IsLive() const { return listener != nullptr; }

    /// Hands the surfaces back, frees what the view holds, and releases the listener last. Without a
    /// listener it only frees. The view is no longer live from the start.
    virtual void Retire(GameCalls& game);

    /// Hands replaced surfaces back, oldest first, up to the set of generation `kept`, which stays.
    void ReleaseQueuedSurfaces(uint32_t kept, GameCalls& game);

    /// Puts surfaces that the view never used at the head of the queue, ahead of every set in use. They wait
    /// there until HandBackUnused(), the next frame shown, or the view's end, whichever comes first.
    void QueueUnused(List<BuffersContainer>& unused);

    /// Hands back the surfaces queued so. A view that the game destroys meanwhile still hands back the rest.
    void HandBackUnused(GameCalls& game);

    /// Takes the frames that the host has signalled by now, before a resize goes out: the host drew them into
    /// the set that it had been sent so far.
    void KeepSignalledFrames();

    /// The oldest of the frames kept so, as its buffer and the generation of its set. The host drew them in
    /// the order of their sets; of two in one set, the lower buffer comes first.
    std::optional<std::pair<uint32_t, uint32_t>> TakeKeptFrame();

    /// The set of that generation: the current one, or a replaced one while it waits in the queue. Nothing
    /// once it has gone back, and a frame drawn into it can no longer be shown.
    std::optional<BuffersContainer> GetSurfaceSet(uint32_t generation) const;

    void ResetBuffers();

    /// Closes a handle that was duplicated into the host.
    void CloseHostHandle(uint32_t handle) const;

    bool IsClickThroughDisabled() const
    {
        return !params.options.IsTransparent || !params.options.SupportClickThrough;
    }

    const uint32_t id;
    ViewParams params;
    const HANDLE hostProcess;
    ViewBinder binder;
    bool textEntryMode = false;

    WString requestedPath;
    WString currentPath;
    WString loadedPath;
    WString failedPath;

    bool frameRequested = false;
    bool frameReady = false;      ///< A poll has taken the signal of the requested frame already.
    uint32_t readyGeneration = 0; ///< The set that the polled frame is in.
    bool isDrawing = false;
    bool isEnding = false; ///< Its destruction has begun, and the host hears of no more changes.
    uint32_t frameCounter = 0;

    uint32_t surfaceGeneration = 0;                         ///< That of the surfaces in `params`.
    uint32_t hostGeneration = 0;                            ///< The newest set that the host has been sent.
    std::array<std::optional<uint32_t>, 2> signalledFrames; ///< Per buffer, the set of a frame kept so.
    std::array<SurfaceBuffer, 2> buffers;
    uint32_t buffersGeneration = 0; ///< Only the game's thread may touch the device, so a draw reopens them.
    List<BuffersContainer> releaseQueue;
    Map<uint32_t, ChildSurface> childSurfaces;
    Vector<ImageData*> imageData; ///< Each takes itself off the list when it is released.

    // Click-through: the last frame's alpha, in a texture or in memory, and the query about it.
    TextureHolderPtr clickThroughTexture;
    uint32_t clickThroughWidth = 0;
    uint32_t clickThroughHeight = 0;
    std::unique_ptr<uint8_t[], FreeDeleter> cpuCopy;
    uint64_t cpuCopySize = 0;
    float queryX = 0;
    float queryY = 0;
    bool queryPending = false;

    ListenerHolder listener; ///< Taken last, so that a constructor that raises leaves it with the caller.

private:
    /// The generation of the sets that QueueUnused() queues, which no set in use reaches.
    static constexpr uint32_t Unused = UINT32_MAX;

    void HandBackOldest(GameCalls& game);
};

struct ActiveParamsWin : ActiveParamsBase
{
    using ActiveParamsBase::ActiveParamsBase;
};

struct ActiveParamsDx9 final : ActiveParamsWin
{
    using ActiveParamsWin::ActiveParamsWin;

    void Retire(GameCalls& game) override;

    /// Lets go of everything that would make a device reset fail. It is made again on demand.
    void FreeRenderingResources();

    ComPtr<IDirect3DQuery9> occlusionQuery;
};

/// Keeps a view's state in memory, though not alive, across a call into the game.
using ViewRef = std::shared_ptr<ActiveParamsDx9>;

/// Closes a handle that was duplicated into the host process.
void CloseInHost(HANDLE hostProcess, uint32_t handle);

} // namespace Nerovast::UI
