#pragma once

#include "Libraries/Foundation/Logger.h"
#include "Protocol/MessageId.h"
#include "ui/detail/context/InProcessHost.h"
#include "ui/detail/requests/AudioReads.h"
#include "ui/detail/requests/DownloadImpl.h"
#include "ui/detail/requests/PendingRequests.h"
#include "ui/detail/requests/Resources.h"
#include "ui/detail/requests/SchemeTable.h"
#include "ui/detail/views/PendingSurfaces.h"
#include "ui/detail/views/SignalPoll.h"
#include "ui/detail/views/ViewHandle.h"
#include "ui/render/UISystemRenderer.h"

#include <chrono>

namespace Nerovast::UI
{

using Protocol::MessageReader;

inline constexpr size_t HostOptionsSize = 16'384;

/// The view whose message is being handled, and the table's reference to it once the game has destroyed it
/// from inside the handler.
struct ServingSlot
{
    void KeepIfServed(const ViewRef& view)
    {
        if (view.get() == served)
            retired = view;
    }

    const ActiveParamsDx9* served = nullptr;
    ViewRef retired;
};

/// The view that a host message is addressed to, kept in memory until its handler returns, whatever the game
/// does with it meanwhile, as a ViewRef would. Every message pays for that, so it costs no reference count: a
/// view that is destroyed while it is served leaves the table's reference in the slot, which lets it go
/// here. A message handled inside another shares its view instead.
class ServedView : Pinned
{
public:
    ServedView() = default;
    ServedView(ServingSlot& slot, const ViewRef& view) : m_view(view.get())
    {
        if (!slot.served)
        {
            slot.served = m_view;
            m_slot = &slot;
        }
        else
            m_shared = view;
    }
    ~ServedView()
    {
        if (m_slot)
        {
            m_slot->served = nullptr;
            if (m_slot->retired) [[unlikely]]
                LetGo(m_slot->retired);
        }
        if (m_shared) [[unlikely]]
            LetGo(m_shared);
    }

    explicit operator bool() const { return m_view != nullptr; }
    ActiveParamsDx9* operator->() const { return m_view; }
    ActiveParamsDx9& operator*() const { return *m_view; }

private:
    NEROVAST_COLD static void LetGo(ViewRef& view) { view.reset(); }

    ActiveParamsDx9* m_view = nullptr;
    ServingSlot* m_slot = nullptr;
    ViewRef m_shared;
};

/// The core of one context: the channel to its host, and everything that lives on that channel.
///
/// This class is a hall. Each group of operations below is defined in the source file named above it, and
/// context/Core.cpp holds the table that leads from a host message to its handler.
///
/// Everything runs on the game's thread, but for two visitors: a surface may be delivered from any thread,
/// which hands it over, and audio may be read from any thread. Neither takes the lock or writes into the
/// channel.
class ContextImpl : Pinned
{
public:
    /// The parent of a view that the game asked for, and the id of a message whose view cannot be read.
    static constexpr uint32_t NoView = 0xFFFFFFFF;

    // context/Core.cpp
    ContextImpl(ViewContext& owner, RendererPtr renderer);
    bool Initialize(FileHandler* fileHandler, Owned<FileHandler> ownedFileHandler, ContextListener* listener,
                    const CustomSchemeList* schemes, const wchar_t* cookiesResource);
    bool StartHostProcess(const wchar_t* hostDirectory, const wchar_t* executablePath,
                          const wchar_t* arguments);
    void ProcessMessages();

    /// Whether this thread is inside a call from this context into the game.
    bool IsCallingTheGame();

    /// The views that the game has not destroyed move to `orphans`, where they remain safe to call. What the
    /// game raises is kept in `game`, and the shutdown goes on.
    void Uninitialize(ViewHandles& orphans, GameCalls& game);

    ViewContext& GetOwner() const { return m_owner; }
    const UISystemRenderer& GetRenderer() const { return *m_renderer; }
    IPC::RPC& GetRPC() const { return *m_rpc; }
    const IPC::ChannelId& GetChannelIds() const { return m_channelIds; }
    const Map<uint32_t, ViewRef>& GetViewTable() const { return m_views; }
    uint8_t* GetHostOptionsMemory() const { return m_hostOptions.region.GetAddress(); }
    const char* GetHostOptionsName() const { return m_hostOptions.memory.GetName(); }

    // context/ContextMessages.cpp
    bool RequestContextInfo(ContextInfoCallback callback);
    void AddCrossOriginEntry(const wchar_t* sourceOrigin, const wchar_t* targetProtocol,
                             const wchar_t* targetDomain, bool flag);
    void RemoveCrossOriginEntry(const wchar_t* sourceOrigin, const wchar_t* targetProtocol,
                                const wchar_t* targetDomain, bool flag);
    void SendContextCommand93();
    void SendContextCommand96();
    void FreeRenderingResources();
    bool RecreateRenderingResources();

    // views/Creation.cpp
    void CreateView(const ViewOptions* options, const wchar_t* path, ViewListener* listener,
                    const wchar_t* script, uint32_t parentViewId);

    /// From any thread. It waits for no call into the game on another thread.
    void AnswerSurface(PendingSurfaces::CreateSurfaceContinuation& request, SurfaceHandle surface);

    /// On the game's thread, or inside a call that holds the lock: at once, settled before it returns.
    void ResumeViewCreation(uint32_t continuationId, SurfaceHandle surface);

    /// What the game raises is kept in `game`, and the destruction goes on.
    void DestroyView(uint32_t viewId, GameCalls& game);

    // views/Resize.cpp
    void ResizeView(uint32_t viewId, uint32_t width, uint32_t height);
    void ResumeViewResize(uint32_t continuationId, SurfaceHandle surface);

    // From here on, an operation whose view is gone logs that and returns nothing, false or null.

    // views/Drawing.cpp
    void DrawViews();
    std::optional<ViewStatus> RequestFrameAt(uint32_t viewId, double time);
    std::optional<ViewStatus> IsRequestedFrameReady(uint32_t viewId);
    std::optional<ViewStatus> RenderRequestedFrame(uint32_t viewId);
    std::optional<ViewStatus> DrawRequestedFrame(uint32_t viewId);
    uint32_t GetFrameCounter(uint32_t viewId);
    bool IssueClickThroughQuery(uint32_t viewId, float x, float y);
    std::optional<ViewStatus> GetClickThroughQueryStatus(uint32_t viewId);
    void GetClickThroughResult(uint32_t viewId, bool* hit);

    // views/Properties.cpp
    std::optional<uint32_t> GetViewWidth(uint32_t viewId);
    std::optional<uint32_t> GetViewHeight(uint32_t viewId);
    void SetClickThroughAlphaThreshold(uint32_t viewId, float threshold);
    std::optional<float> GetClickThroughAlphaThreshold(uint32_t viewId);
    void SetTargetFrameRate(uint32_t viewId, int32_t rate);
    std::optional<int32_t> GetTargetFrameRate(uint32_t viewId);
    bool IsOnDemand(uint32_t viewId);
    bool UsesSharedMemory(uint32_t viewId);
    bool IsTransparent(uint32_t viewId);
    bool SupportsClickThrough(uint32_t viewId);
    void LoadPath(uint32_t viewId, const wchar_t* path);
    const wchar_t* GetCurrentPath(uint32_t viewId);
    const wchar_t* GetRequestedPath(uint32_t viewId);
    const wchar_t* GetLoadedPath(uint32_t viewId);
    const wchar_t* GetFailedPath(uint32_t viewId);
    void SetTextEntryMode(uint32_t viewId, bool on);
    bool IsTextEntryMode(uint32_t viewId);

    /// Logs nothing. The pointer keeps the view's state in memory, as a ViewRef does.
    std::shared_ptr<ViewBinder> GetViewBinder(uint32_t viewId) const;

    // requests/ImageData.cpp
    ImageData* CreateImageData(uint32_t viewId, const char* name, uint32_t width, uint32_t height,
                               const void* pixels, bool flipY);
    void RemoveImageData(uint32_t viewId, const ImageData* image);

    // requests/Audio.cpp
    std::optional<int32_t> GetAudioData(uint32_t viewId, int32_t streamId, void* buffer, int32_t size,
                                        int32_t timeoutMs);

    // requests/Downloads.cpp
    void RemoveDownload(uint32_t downloadId);

private:
    /// A creation that has its surfaces, and awaits the host's word.
    struct ViewInitializationParams
    {
        ViewParams params;
        WString path;
        ListenerHolder listener;
    };

    // context/Core.cpp
    void RegisterHandlers();
    void OnQueueStatus(double sendFill, double receiveFill);
    void DestroyAllViews(GameCalls& game);
    void ReportError(int32_t code, const char* text) const;

    /// From any thread. The queue has one writer, so another thread leaves the sending to the pump, and
    /// every message sent after that goes behind it.
    template <class... Arguments>
    void Post(MessageId id, const Arguments&... arguments)
    {
        if (GetCurrentThreadId() == m_gameThread)
            m_rpc->Call(id, arguments...);
        else
            m_rpc->QueueCall(id, arguments...);
    }

    /// The same for what `send` sends about the view: a view that is destroyed before the pump sends nothing.
    template <class Send>
    void PostAbout(const ViewRef& view, Send send)
    {
        if (GetCurrentThreadId() == m_gameThread)
            return send(*view);
        m_rpc->QueueWork([sent = std::weak_ptr(view), send = std::move(send)] {
            if (const ViewRef live = sent.lock(); live && live->IsLive())
                send(*live);
        });
    }

    // context/ContextMessages.cpp
    void OnContextInitialized(MessageReader& in);
    void OnVersionCheck(MessageReader& in);
    void OnHostLog(MessageReader& in);
    void OnContextError(MessageReader& in);
    void OnGPUProcessCrashed(MessageReader& in);
    void OnGPUDeviceCheck(MessageReader& in);
    void OnContextInfo(MessageReader& in);
    void OnStartInProcessHost(MessageReader& in);
    void LogAndReportError(int32_t code, const char* text) const;

    // views/Properties.cpp
    ViewRef FindView(uint32_t viewId) const;

    /// Also nothing for a view whose listener the shutdown has released just now.
    ViewRef FindLiveView(uint32_t viewId) const;

    /// Runs `work` on the view under the lock, and wraps its result as a `Result`.
    template <class Result = void, class Work>
    Result WithView(uint32_t viewId, Work work)
    {
        const ScopedLock lock(m_lock);
        const ViewRef view = FindView(viewId);
        return view ? Result(work(*view)) : Result();
    }

    // views/Creation.cpp
    void OnViewCreated(MessageReader& in);
    void OnViewCreationFailed(MessageReader& in);
    void OnNewViewRequest(MessageReader& in);

    /// Tells the listener of a creation that the host will not make, and releases it.
    void FailCreation(Map<int32_t, ViewInitializationParams>::iterator creation, const ErrorInfo& error);

    /// Null for a type that is unknown.
    View* MakeViewHandle(uint32_t viewId, ListenerType type);

    /// The handle by which the host knows a surface; 0 when it cannot have one.
    uint32_t ShareWithHost(uint32_t surface, bool usesSharedMemory) const;

    /// Neither calls the game. What the game must hear of waits until the surfaces settle.
    void AddCreationSurface(uint32_t continuationId, SurfaceHandle surface);
    void AddResizeSurface(uint32_t continuationId, SurfaceHandle surface);

    /// Without `game`, false when ending the creation needs to call the game.
    bool CompleteCreation(CreateViewTask& task, GameCalls* game);

    /// On the game's thread: completes what other threads have answered, and makes the calls into the game
    /// that the answers so far are owed. A pump and a draw begin with this.
    void SettleSurfaces(GameCalls& game);
    void SettleSurfaces()
    {
        if (m_pendingSurfaces.HasHandedOver() || m_pendingSurfaces.HasParked() || m_hasUnusedSurfaces)
        {
            GameCalls game;
            SettleSurfaces(game);
            game.Raise();
        }
    }
    void TakeHandedOverSurfaces();

    /// Once the surfaces of the resizes that failed are back, or at shutdown, where none goes back.
    void LogResizeFailures();

    /// Runs `work` ahead of whatever other threads queue meanwhile, so that the state that it changes and the
    /// messages that tell the host so keep one order.
    template <class Work>
    void InTurn(Work work)
    {
        if (GetCurrentThreadId() == m_gameThread)
            m_rpc->RunInTurn(work);
        else
            work();
    }

    // views/Resize.cpp
    void CompleteResize(const ViewRef& view, ResizeViewTask& task);
    bool ShareWithHost(const SurfacePair& surfaces, SurfacePair& inHost, const ViewParams& params) const;
    void SwitchSurfaces(const ViewRef& view, ResizeViewTask& task, const SurfacePair& hostSurfaces);

    // views/Drawing.cpp
    struct Frame
    {
        uint32_t buffer;
        uint32_t generation; ///< That of the set of surfaces that the frame is in.
    };
    std::optional<Frame> TakeDueFrame(Map<uint32_t, ViewRef>::const_iterator entry,
                                      SignalPoll& signals) const;
    std::optional<Frame> TakeFrame(ActiveParamsDx9& view) const;
    void DrawView(ActiveParamsDx9& view, uint32_t buffer, uint32_t generation);

    // views/ViewEvents.cpp

    /// Reads the view id that a message starts with. Nothing, with a report, when there is no such view.
    /// Inline into every handler, so that a run of messages for one view makes no call to find it.
    [[gnu::always_inline]] ServedView FindAddressee(MessageReader& in)
    {
        const auto viewId = in.Read<uint32_t>(NoView);
        if (viewId == m_lastAddressee.id && m_lastAddressee.view)
            return ServedView(m_serving, *m_lastAddressee.view);
        return FindAddresseeInTable(viewId);
    }
    ServedView FindAddresseeInTable(uint32_t viewId);

    template <class... Parameters>
    void Forward(MessageReader& in, void (ViewListener::*notify)(Parameters...));
    void DispatchScriptMessage(MessageReader& in, bool isCall);

    void OnLoadFinished(MessageReader& in);
    void OnLoadFailed(MessageReader& in);
    void OnPathChanged(MessageReader& in);
    void OnViewError(MessageReader& in);
    void OnViewTerminated(MessageReader& in);
    void OnScriptCall(MessageReader& in);
    void OnScriptEvent(MessageReader& in);
    void OnBindingsReady(MessageReader& in);
    void OnBindingsCleared(MessageReader& in);
    void OnBrowserViewMessage(MessageReader& in);
    void OnSurfaceUpdate(MessageReader& in);
    void OnSurfaceRelease(MessageReader& in);
    void OnHostMessage19(MessageReader& in);
    void OnHostMessage20(MessageReader& in);
    void OnHostMessage22(MessageReader& in);
    void OnHostMessage24(MessageReader& in);
    void OnHostMessage48(MessageReader& in);
    void OnHostMessage50(MessageReader& in);
    void OnHostMessage76(MessageReader& in);
    void OnHostMessage77(MessageReader& in);
    void OnHostMessage78(MessageReader& in);
    void OnHostMessage83(MessageReader& in);
    void OnHostMessage84(MessageReader& in);
    void OnHostMessage85(MessageReader& in);
    void OnHostMessage86(MessageReader& in);

    // requests/Resources.cpp
    void OnResourceRequest(MessageReader& in);
    void OnResourceClose(MessageReader& in);
    void OnResourceWrite(MessageReader& in);

    // requests/Downloads.cpp
    void OnDownloadPermission(MessageReader& in);
    void OnDownloadStatus(MessageReader& in);
    void OnDownloadComplete(MessageReader& in);
    void OnDownloadFailed(MessageReader& in);
    DownloadImpl* FindWantedDownload(uint32_t downloadId);
    void DeliverDownload(DownloadImpl& download, const char* memoryName, uint32_t size);
    void FailDownload(DownloadImpl& download);

    // requests/PageRequests.cpp
    void OnURLRequest(MessageReader& in);
    void OnFileSelectRequest(MessageReader& in);
    void OnMediaStreamRequest(MessageReader& in);
    void OnCertificateError(MessageReader& in);

    ViewContext& m_owner;
    ContextListener* m_listener = nullptr; ///< May stay null.
    const RendererPtr m_renderer;

    // The host, and the way to it.
    ProcessHandles m_host;
    MappedMemory m_hostOptions;
    InProcessHost m_inProcessHost;
    IPC::ChannelId m_channelIds;
    Owned<IPC::IPC> m_ipc;
    Owned<IPC::RPC> m_rpc;
    std::pair<uint32_t, uint32_t> m_loggedQueueTenths;
    ContextInfoCallback m_contextInfoCallback = nullptr;

    /// The thread that pumped last. Before the first pump, the one that last created something.
    std::atomic<DWORD> m_gameThread = GetCurrentThreadId();
    bool m_hasPumped = false;
    bool m_isPumping = false;
    bool m_isShuttingDown = false;

    // Views, in the order of their stages. The lock guards these seven. Only the game's thread adds to the
    // view table or removes from it, so that thread may also look into it without the lock.
    CriticalSection m_lock;
    PendingSurfaces m_pendingSurfaces{*this};
    bool m_hasUnusedSurfaces = false; ///< A view has surfaces of a failed resize to hand back.
    uint32_t m_unloggedResizeFailures = 0;
    uint32_t m_lastViewId = 0;
    Map<int32_t, ViewInitializationParams> m_unconfirmedViews;
    Map<uint32_t, ViewRef> m_views;
    ServingSlot m_serving; ///< The game's thread's alone, as are the handlers of host messages.

    /// The entry of the view that the last host message was for, as the next one is likely to be. Only a
    /// removal from the table moves an entry, and that forgets this one.
    struct Addressee
    {
        uint32_t id = NoView;
        const ViewRef* view = nullptr;
    } m_lastAddressee;
    ViewHandles m_viewHandles;
    const std::chrono::steady_clock::time_point m_frameClockStart = std::chrono::steady_clock::now();

    // What pages have asked for. Whatever is still here at the end goes unanswered.
    Owned<FileHandler> m_ownedFileHandler;
    SchemeTable m_schemes;
    WString m_cookiesResource;
    ResourceReads m_resourceReads;
    ResourceDataImpl::Owner m_resourceWrites;
    Map<uint32_t, DownloadImpl> m_downloads;
    Detail::MediaStreamRequestImpl::Owner m_mediaStreamRequests;
    Detail::FileSelectRequestImpl::Owner m_fileSelectRequests;

    AudioReads m_audioReads; ///< Locks itself: audio is read from any thread.
};

} // namespace Nerovast::UI
