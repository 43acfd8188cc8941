// A context's life: opening the channel, starting the host, pumping, and shutting down.
#include "Libraries/Foundation/Process.h"
#include "ui/detail/ContextImpl.h"

#include <sstream>

namespace Nerovast::UI
{
namespace
{

constexpr size_t MaxCommandLine = 1024; // With its terminator.
constexpr uint32_t HostExitTimeoutMs = 3000;

/// A handler of its own for each message, so that the call into the context is a direct one.
template <void (ContextImpl::*Handle)(MessageReader&)>
IPC::RPCHandler Serve(ContextImpl* context)
{
    // The handler captures the bare context pointer, so it must not outlive the context. The
    // context owns the RPC that holds the handlers, and Uninitialize destroys that RPC.
    return [context](const Blob::Array& arguments) {
        // Each message gets a reader of its own, which starts at the first argument; the handler
        // reads on from there in the order of the message.
        MessageReader in(arguments.values);
        (context->*Handle)(in);
    };
}

} // namespace

// A new handler needs a row in this table, or it is never registered. The table sits inside a
// member function because the handlers that it names are private.
void ContextImpl::RegisterHandlers()
{
    // One constant table serves every context: a row holds no context, only the function that
    // binds one.
    static constexpr struct
    {
        MessageId id;
        // Points to the instance of Serve for the row's handler; calling it with a context yields
        // the callable to register.
        IPC::RPCHandler (*serve)(ContextImpl*);
    } Handlers[] = {
        // The context: context/ContextMessages.cpp
        {MessageId::HostLog, Serve<&ContextImpl::OnHostLog>},                       // 32
        {MessageId::ContextError, Serve<&ContextImpl::OnContextError>},             // 33
        {MessageId::ContextInitialized, Serve<&ContextImpl::OnContextInitialized>}, // 40
        {MessageId::ContextInfo, Serve<&ContextImpl::OnContextInfo>},               // 66
        {MessageId::StartInProcessHost, Serve<&ContextImpl::OnStartInProcessHost>}, // 69
        {MessageId::VersionCheck, Serve<&ContextImpl::OnVersionCheck>},             // 92
        {MessageId::GPUProcessCrashed, Serve<&ContextImpl::OnGPUProcessCrashed>},   // 98
        {MessageId::GPUDeviceId, Serve<&ContextImpl::OnGPUDeviceCheck>},            // 99

        // New views: views/Creation.cpp
        {MessageId::ViewCreated, Serve<&ContextImpl::OnViewCreated>},               // 15
        {MessageId::ViewCreationFailed, Serve<&ContextImpl::OnViewCreationFailed>}, // 16
        {MessageId::NewViewRequest, Serve<&ContextImpl::OnNewViewRequest>},         // 79

        // What happens in a view: views/ViewEvents.cpp
        {MessageId::LoadFinished, Serve<&ContextImpl::OnLoadFinished>},             // 17
        {MessageId::LoadFailed, Serve<&ContextImpl::OnLoadFailed>},                 // 18
        {MessageId::Host19, Serve<&ContextImpl::OnHostMessage19>},                  // 19
        {MessageId::Host20, Serve<&ContextImpl::OnHostMessage20>},                  // 20
        {MessageId::PathChanged, Serve<&ContextImpl::OnPathChanged>},               // 21
        {MessageId::Host22, Serve<&ContextImpl::OnHostMessage22>},                  // 22
        {MessageId::ViewError, Serve<&ContextImpl::OnViewError>},                   // 23
        {MessageId::Host24, Serve<&ContextImpl::OnHostMessage24>},                  // 24
        {MessageId::SurfaceUpdate, Serve<&ContextImpl::OnSurfaceUpdate>},           // 28
        {MessageId::SurfaceRelease, Serve<&ContextImpl::OnSurfaceRelease>},         // 29
        {MessageId::ScriptCall, Serve<&ContextImpl::OnScriptCall>},                 // 34
        {MessageId::ScriptTrigger, Serve<&ContextImpl::OnScriptEvent>},             // 35
        {MessageId::BindingsReady, Serve<&ContextImpl::OnBindingsReady>},           // 38
        {MessageId::BindingsCleared, Serve<&ContextImpl::OnBindingsCleared>},       // 39
        {MessageId::Host48, Serve<&ContextImpl::OnHostMessage48>},                  // 48
        {MessageId::Host50, Serve<&ContextImpl::OnHostMessage50>},                  // 50
        {MessageId::BrowserViewMessage, Serve<&ContextImpl::OnBrowserViewMessage>}, // 55
        {MessageId::ViewTerminated, Serve<&ContextImpl::OnViewTerminated>},         // 56
        {MessageId::Host76, Serve<&ContextImpl::OnHostMessage76>},                  // 76
        {MessageId::Host77, Serve<&ContextImpl::OnHostMessage77>},                  // 77
        {MessageId::Host78, Serve<&ContextImpl::OnHostMessage78>},                  // 78
        {MessageId::Host83, Serve<&ContextImpl::OnHostMessage83>},                  // 83
        {MessageId::Host84, Serve<&ContextImpl::OnHostMessage84>},                  // 84
        {MessageId::Host85, Serve<&ContextImpl::OnHostMessage85>},                  // 85
        {MessageId::Host86, Serve<&ContextImpl::OnHostMessage86>},                  // 86

        // Resources: requests/Resources.cpp
        {MessageId::ResourceRequest, Serve<&ContextImpl::OnResourceRequest>}, // 43
        {MessageId::ResourceClose, Serve<&ContextImpl::OnResourceClose>},     // 44
        {MessageId::ResourceWrite, Serve<&ContextImpl::OnResourceWrite>},     // 45

        // Downloads: requests/Downloads.cpp
        {MessageId::DownloadComplete, Serve<&ContextImpl::OnDownloadComplete>},        // 57
        {MessageId::AskDownloadPermission, Serve<&ContextImpl::OnDownloadPermission>}, // 59
        {MessageId::DownloadStatus, Serve<&ContextImpl::OnDownloadStatus>},            // 62
        {MessageId::DownloadFailed, Serve<&ContextImpl::OnDownloadFailed>},            // 63

        // Questions for the game: requests/PageRequests.cpp
        {MessageId::URLRequest, Serve<&ContextImpl::OnURLRequest>},                 // 25
        {MessageId::CertificateError, Serve<&ContextImpl::OnCertificateError>},     // 67
        {MessageId::MediaStreamRequest, Serve<&ContextImpl::OnMediaStreamRequest>}, // 70
        {MessageId::FileSelectRequest, Serve<&ContextImpl::OnFileSelectRequest>},   // 81
    };

    for (const auto& handler : Handlers)
        m_rpc->RegisterHandler(handler.id, handler.serve(this));
}

// Only stores what it is given and opens nothing. All that can fail is left to Initialize, which
// can return false.
ContextImpl::ContextImpl(ViewContext& owner, RendererPtr renderer)
    : m_owner(owner), m_renderer(std::move(renderer))
{
}

// A failing step returns false and cleans up nothing here; Uninitialize copes with whatever has
// been set up by then. The order matters: the handlers are registered before the channel is
// connected.
bool ContextImpl::Initialize(FileHandler* fileHandler, Owned<FileHandler> ownedFileHandler,
                             ContextListener* listener, const CustomSchemeList* schemes,
                             const wchar_t* cookiesResource)
{
    m_listener = listener;
    // Must come before the schemes are filled, which reads the member, as the parameter is empty
    // after the move.
    m_ownedFileHandler = std::move(ownedFileHandler);
    // The game's own handler wins, and the owned one stands in only when there is none.
    m_schemes.Fill(fileHandler ? fileHandler : m_ownedFileHandler.get(), schemes);
    m_cookiesResource = OrEmpty(cookiesResource);

    // Made before the RPC, which gets a bare pointer to it, and destroyed after it in
    // Uninitialize.
    m_ipc = Make<IPC::IPC>(NEROVAST_TAG("ContextImpl"));
    m_rpc = Make<IPC::RPC>(NEROVAST_TAG("ContextImpl"), m_ipc.get(), nullptr,
                           std::bind_front(&ContextImpl::OnQueueStatus, this));
    // Done before Connect, so that no message can arrive while its handler is still missing.
    RegisterHandlers();

    // Random ids keep the channels of several contexts apart. GetChannelIds gives them out, so
    // that the host can be told where to connect.
    m_channelIds = {IPC::MakeRandomUuid(), IPC::MakeRandomUuid()};
    m_rpc->Connect(m_channelIds);
    // Connect reports nothing here, so success is read from the state of the connection.
    if (!m_rpc->IsConnected())
    {
        NEROVAST_LOG(Error, "Could not open the channel to the host");
        return false;
    }

    // A fresh random name for each context, so that their option blocks do not collide.
    // GetHostOptionsName hands it on.
    const std::string optionsName = std::string("host-") + IPC::ToText(IPC::MakeRandomUuid()).data();
    if (!m_hostOptions.Create(SharedMemoryMode::CreateOnly, optionsName.c_str(), HostOptionsSize))
    {
        NEROVAST_LOG(Error, "Could not create shared memory for host options");
        return false;
    }
    return true;
}

// Neither the path nor the arguments may be null, as both are appended to a string. The result
// tells whether the process runs, not whether the host has connected.
bool ContextImpl::StartHostProcess(const wchar_t* hostDirectory, const wchar_t* executablePath,
                                   const wchar_t* arguments)
{
    // The quotes keep a path with spaces in one piece: C:\My Game\host.exe would otherwise end at
    // "My" for a program that splits its command line.
    std::wstring commandLine = std::wstring(L"\"") + executablePath + L"\" " + arguments;
    // size() leaves out the terminator, hence the >=: 1023 characters still fit into the 1024, and
    // 1024 are refused before anything is started.
    if (commandLine.size() >= MaxCommandLine)
    {
        NEROVAST_LOG(Error, "The host's command line is longer than ", MaxCommandLine - 1,
                     " characters: ", commandLine);
        return false;
    }

    std::wostringstream complaints;
    // The command line is passed as a writable buffer, which is why the string is not const.
    m_host = StartProcess(hostDirectory, commandLine.data(), true, complaints);
    // Whether the process runs decides, not whether there were complaints: the same text is an
    // error when it does not run and a warning when it does.
    if (!m_host.IsRunning())
        NEROVAST_LOG(Error, complaints.view());
    else if (!complaints.view().empty())
        NEROVAST_LOG(Warning, complaints.view());
    return m_host.IsRunning();
}

void ContextImpl::ProcessMessages()
{
    // Taking the next message would hand the one being handled back to the host.
    if (m_isPumping || m_isShuttingDown)
    {
        NEROVAST_LOG(Error,
                     "ProcessMessages cannot be called from a callback of the same pump or of the shutdown");
        return;
    }

    // Set before anything below can call the game, since both the check above and IsCallingTheGame
    // rely on it. It is cleared however the function is left, so an exception does not block later
    // pumps.
    const ScopedFlag pumping(m_isPumping);
    // From here on this thread counts as the game's, so Post sends directly from it and queues
    // from others. That must hold before the surfaces settle. Relaxed order is enough, as only the
    // id itself is passed on and no other data depends on it.
    m_gameThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
    m_hasPumped = true;
    // Answers that other threads gave since the last pump are completed before any new host
    // message is handled.
    SettleSurfaces();
    m_rpc->Update();
}

void ContextImpl::OnQueueStatus(double sendFill, double receiveFill)
{
    // Fill levels are cut down to whole tenths, so that small movements do not flood the log:
    // going from 0.37 to 0.39 stays at 3 and is silent, while 0.41 gives 4 and is logged.
    const std::pair tenths(static_cast<uint32_t>(sendFill * 10), static_cast<uint32_t>(receiveFill * 10));
    // Stores the new pair and compares the old one in a single step. Either queue reaching another
    // tenth is enough for a line. The pair starts as zeros, so a first report with both queues
    // under a tenth full logs nothing.
    if (std::exchange(m_loggedQueueTenths, tenths) != tenths)
        NEROVAST_LOG(Info, "IPC queue status - Send: ", sendFill, " full; Receive: ", receiveFill, " full");
}

void ContextImpl::ReportError(int32_t code, const char* text) const
{
    // Without a listener the error is dropped silently; callers that want a trace of it log it
    // themselves. The text need only last for the call.
    if (m_listener)
        m_listener->OnError({code, text});
}

bool ContextImpl::IsCallingTheGame()
{
    // Outside the pump and the shutdown, the game is only ever called under the lock.
    return m_isPumping || m_isShuttingDown || m_lock.IsHeldByThisThread();
}

// Also runs after a creation that failed at any step, and takes no memory, so that it works without any. What
// the game raises in Release() is kept in `game`: the shutdown goes on to its end.
void ContextImpl::Uninitialize(ViewHandles& orphans, GameCalls& game)
{
    // Set first and never cleared: a listener that pumps from its Release() is turned away by
    // ProcessMessages from now on.
    m_isShuttingDown = true;
    // Null when Initialize did not get as far as making it, and also on a second call, which then
    // finds nothing left to do.
    if (m_rpc)
    {
        // Only the words to the host need the channel. Without it there may still be views, and a host thread
        // that must be joined before its object goes.
        m_rpc->KeepOnlyHandler(MessageId::HostLog);
        if (m_rpc->IsConnected())
        {
            // The handlers have been cut down by now, so the pump that follows can deliver log
            // lines from the host but start no other work in the context.
            m_rpc->Call(MessageId::Shutdown);
            m_rpc->Update();
        }

        // The RPC must still exist here, since destroying views and releasing listeners can lead
        // back into operations that use it.
        DestroyAllViews(game);
        m_rpc->Close();
        m_inProcessHost.Stop();
        // Comes after the shutdown message and the closing of the channel, so the host has had its
        // cue to end. The wait is bounded at 3000 ms, so a host that hangs cannot hold up the game
        // for good.
        m_host.WaitAndClose(HostExitTimeoutMs);
    }
    // The RPC goes first because it was given a bare pointer to the IPC.
    m_rpc.reset();
    m_ipc.reset();

    // Each handle is told of its new list before the splice. Afterwards m_viewHandles would be
    // empty, and the orphans would be mixed with those of earlier contexts.
    for (const auto& handle : m_viewHandles)
        handle->Orphan(orphans);
    // Splicing relinks the existing nodes, so it allocates nothing and the handles keep their
    // addresses, which the game may still hold.
    orphans.splice(orphans.end(), m_viewHandles);
}

// Every listener is released here, while all that it might call from its Release() still works.
void ContextImpl::DestroyAllViews(GameCalls& game)
{
    {
        // Guards the pending surfaces only for this block, and is given back before the loops
        // below release listeners.
        const ScopedLock lock(m_lock);
        m_pendingSurfaces.DeleteCreateViewTasks(game);
    }

    // Starts again from the first entry each round instead of keeping an iterator, because a
    // listener may remove any view during its release. The loop ends because each view that it
    // takes leaves the table.
    while (!m_views.empty())
    {
        // Released first, so no surface goes back. The listener may answer by destroying this view, or any.
        const ViewRef view = m_views.begin()->second;
        // The local reference keeps the view in memory even if its listener destroys it during
        // this call, so its id can still be read afterwards.
        ReleaseListener(view->listener, game);
        if (m_views.contains(view->id))
            DestroyView(view->id, game);
    }

    // The entry is taken out of the map before its listener is called, so a call back into the
    // context meets a consistent map. The extracted node lives until the end of the statement,
    // which keeps the listener valid meanwhile, and extracting allocates nothing.
    while (!m_unconfirmedViews.empty())
        ReleaseListener(m_unconfirmedViews.extract(m_unconfirmedViews.begin()).mapped().listener, game);

    // Taken again because the count of unlogged failures is among the guarded members. It comes
    // last, when no view is left that could hand a surface back.
    const ScopedLock lock(m_lock);
    LogResizeFailures();
}

} // namespace Nerovast::UI
