// A view's beginning and end. It comes to life in four steps: the game asks for it, the game delivers its
// surfaces, the host is told, and the host confirms with the names of its events.
#include "ui/detail/ContextImpl.h"
#include "ui/detail/views/ViewImpl.h"

namespace Nerovast::UI
{
namespace
{

constexpr int32_t NoCreation = -1;

void LogOptions(const ViewOptions& options, const wchar_t* path, const wchar_t* script)
{
    NEROVAST_LOG(Debug, "Starting view creation with options:");
    NEROVAST_LOG(Debug, "Width {", options.Width, "}");
    NEROVAST_LOG(Debug, "Height {", options.Height, "}");
    NEROVAST_LOG(Debug, "UsesSharedMemory {", options.UsesSharedMemory, "}");
    NEROVAST_LOG(Debug, "SupportClickThrough {", options.SupportClickThrough, "}");
    NEROVAST_LOG(Debug, "ClickThroughAlphaThreshold {", options.ClickThroughAlphaThreshold, "}");
    NEROVAST_LOG(Debug, "IsTransparent {", options.IsTransparent, "}");
    NEROVAST_LOG(Debug, "TargetFrameRate {", static_cast<uint32_t>(options.TargetFrameRate), "}");
    NEROVAST_LOG(Debug, "IsOnDemand {", options.IsOnDemand, "}");
    NEROVAST_LOG(Debug, "Path {", path, "}");
    NEROVAST_LOG(Debug, "Script to execute {", script, "}");
    NEROVAST_LOG(Debug, "Force software rendering {", options.ForceSoftwareRendering, "}");
}

const char* FindObjection(const ViewOptions& options, const RendererPtr& renderer)
{
    if (options.ForceSoftwareRendering && (!options.UsesSharedMemory || options.IsOnDemand))
    {
        return "Invalid view parameters. Software rendering works only with shared memory views and is "
               "incompatible with on-demand views.";
    }
    if (!options.UsesSharedMemory && !RendererUseScope(renderer)->EnsureDevice())
        return "Unable to ensure rendering device. View creation aborted!";
    return nullptr;
}

/// All four must open, also for a view with one surface.
std::optional<BufferEvents> OpenEvents(MessageReader& in, uint32_t viewId)
{
    const auto open = [&](std::array<NamedEvent, 2>& events, const char* role) {
        bool allOpen = true;
        for (NamedEvent& event : events)
        {
            const auto name = in.Read<String>();
            NEROVAST_LOG(Debug, "HANDLE name for view ", viewId, role, name);
            allOpen &= event.Open(name.c_str());
        }
        return allOpen;
    };

    BufferEvents events;
    const bool signals = open(events.signalEvents, " signal: ");
    const bool locks = open(events.lockEvents, " lock: ");
    return signals && locks ? std::optional(std::move(events)) : std::nullopt;
}

} // namespace

void ContextImpl::CreateView(const ViewOptions* options, const wchar_t* path, ViewListener* listener,
                             const wchar_t* script, uint32_t parentViewId)
{
    const ScopedLock lock(m_lock);
    if (!options || !listener || m_isShuttingDown)
    {
        NEROVAST_LOG(Error, m_isShuttingDown ? "Cannot create a view while the context shuts down"
                                             : "Cannot create a view without options or without a listener");
        return;
    }
    if (!m_hasPumped)
        m_gameThread = GetCurrentThreadId();

    const ViewOptions wanted = *options;
    LogOptions(wanted, path, script);
    if (const char* objection = FindObjection(wanted, m_renderer))
    {
        NEROVAST_LOG(Error, objection);
        return;
    }

    // From here on the listener is released whatever happens, even when memory runs out. The requests own the
    // task once they are filed, and the last answer ends it, perhaps inside this very call.
    ListenerHolder holder(listener);
    PendingSurfaces::Requests requests;
    try
    {
        auto task = MakeShared<CreateViewTask>(NEROVAST_TAG("ContextImpl"));
        task->params.options = wanted;
        task->params.script = OrEmpty(script);
        task->path = OrEmpty(path);
        task->parentViewId = parentViewId;
        requests = m_pendingSurfaces.File(task->params.GetSurfaceCount(), task);
        task->listener = std::move(holder);
    }
    catch (...)
    {
        GameCalls game;
        ReleaseListener(holder, game);
        throw;
    }
    // A game that raises at its first request may still answer it, but is not asked again: the second request
    // is refused in its name, and the creation fails as one refused for want of a surface does.
    GameCalls game;
    // Named, not bound: the lambdas below may not capture a structured binding in every compiler we check
    // with.
    PendingSurfaces::CreateSurfaceContinuation* const first = requests[0];
    PendingSurfaces::CreateSurfaceContinuation* const second = requests[1];
    game.Make([&] { listener->CreateSurface(wanted.UsesSharedMemory, wanted.Width, wanted.Height, first); });
    if (second && game.HasRaised())
        game.Make([&] { ResumeViewCreation(second->GetId(), 0); });
    else if (second)
        game.Make(
            [&] { listener->CreateSurface(wanted.UsesSharedMemory, wanted.Width, wanted.Height, second); });
    game.Raise();
}

void ContextImpl::AnswerSurface(PendingSurfaces::CreateSurfaceContinuation& request, SurfaceHandle surface)
{
    // The game's thread may call the game, and so may a thread inside CreateSurface(). Any other thread must
    // not even wait for the lock: the game's thread holds it while it calls the game, and that call may be
    // waiting for this very thread.
    if (GetCurrentThreadId() == m_gameThread || m_lock.IsHeldByThisThread())
        return request.IsResize() ? ResumeViewResize(request.GetId(), surface)
                                  : ResumeViewCreation(request.GetId(), surface);

    // What the answer completes leaves before the next message of the game's thread, and what it fails is
    // settled at the next pump or draw, where the game expects to be called.
    if (!m_pendingSurfaces.HandOver(request, surface))
        return;
    try
    {
        m_rpc->QueueWork([this] { TakeHandedOverSurfaces(); });
    }
    catch (const std::bad_alloc&)
    {
        // The next pump or draw takes it all the same.
    }
}

void ContextImpl::TakeHandedOverSurfaces()
{
    const ScopedLock lock(m_lock);
    m_pendingSurfaces.TakeHandedOver([this](uint32_t id, bool isResize, SurfaceHandle surface) {
        isResize ? AddResizeSurface(id, surface) : AddCreationSurface(id, surface);
    });
}

void ContextImpl::SettleSurfaces(GameCalls& game)
{
    const ScopedLock lock(m_lock);
    if (m_pendingSurfaces.HasHandedOver())
        InTurn([this] { TakeHandedOverSurfaces(); });

    while (m_pendingSurfaces.HasParked())
    {
        const auto parked = m_pendingSurfaces.TakeParked();
        if (const auto& task = parked.mapped().GetCreation())
            CompleteCreation(*task, &game);
    }

    // The game may destroy any view meanwhile, which hands back the rest itself.
    if (!std::exchange(m_hasUnusedSurfaces, false))
        return;
    for (auto entry = m_views.begin(); entry != m_views.end();)
    {
        const ViewRef view = entry->second;
        view->HandBackUnused(game);
        entry = m_views.upper_bound(view->id);
    }
    LogResizeFailures();
}

void ContextImpl::LogResizeFailures()
{
    for (; m_unloggedResizeFailures > 0; --m_unloggedResizeFailures)
        NEROVAST_LOG(Info, "View resize failed because no valid surface was provided by the client");
}

void ContextImpl::ResumeViewCreation(uint32_t continuationId, SurfaceHandle surface)
{
    const ScopedLock lock(m_lock);
    InTurn([&] { AddCreationSurface(continuationId, surface); });
    GameCalls game;
    SettleSurfaces(game);
    game.Raise();
}

void ContextImpl::AddCreationSurface(uint32_t continuationId, SurfaceHandle surface)
{
    auto request = m_pendingSurfaces.Take(continuationId);
    const auto task = request ? request.mapped().GetCreation() : nullptr;
    if (!task)
    {
        NEROVAST_LOG(
            Error, "Trying to resume view creation triggered by ready surface for non-registered view info!");
        return;
    }
    if (task->answers.Add(surface, task->params.GetSurfaceCount()) && !CompleteCreation(*task, nullptr))
        m_pendingSurfaces.Park(std::move(request));
}

bool ContextImpl::CompleteCreation(CreateViewTask& task, GameCalls* game)
{
    // The surfaces go back first and the listener last; what is logged comes in between. A page that asked
    // for a pop-up hears that none comes, unless the game closed it meanwhile.
    const bool usesSharedMemory = task.params.options.UsesSharedMemory;
    const auto fail = [&](const char* why) {
        task.answers.HandBack(task.listener, usesSharedMemory, *game);
        if (why)
            NEROVAST_LOG(Info, why);
        ReleaseListener(task.listener, *game);
        if (const auto parent = m_views.find(task.parentViewId);
            parent != m_views.end() && parent->second->IsLive())
            Post(MessageId::NewViewAnswer, task.parentViewId, false, ViewParams(), NoCreation);
        return true;
    };
    if (!task.answers.AreAllValid())
        return game && fail("View creation failed because no valid surface was provided by the client");
    if (task.parentViewId != NoView && !m_views.contains(task.parentViewId))
    {
        // The page that asked for this pop-up was closed while its surfaces were on their way.
        return game && fail("Dropping a pop-up whose page was closed before its surfaces arrived");
    }

    const auto viewId = static_cast<int32_t>(m_lastViewId + 1);
    ViewInitializationParams* record = nullptr;
    try
    {
        record = &m_unconfirmedViews[viewId];
    }
    catch (const std::bad_alloc&)
    {
        if (!game)
            return false;
        fail(nullptr);
        throw;
    }
    ++m_lastViewId;
    auto& [params, path, listener] = *record;
    params = std::move(task.params);
    path = std::move(task.path);
    listener = std::move(task.listener);

    params.clientSurfaces = task.answers.Get();
    for (uint32_t buffer = 0; buffer < params.GetSurfaceCount(); ++buffer)
        params.hostSurfaces[buffer] = ShareWithHost(params.clientSurfaces[buffer], usesSharedMemory);
    NEROVAST_LOG(Debug, "Creating view with surface handles: ", static_cast<int32_t>(params.hostSurfaces[0]),
                 " and ", static_cast<int32_t>(params.hostSurfaces[1]));

    if (task.parentViewId == NoView)
        Post(MessageId::CreateView, params, path, viewId);
    else
        Post(MessageId::NewViewAnswer, task.parentViewId, true, params, viewId);
    return true;
}

uint32_t ContextImpl::ShareWithHost(uint32_t surface, bool usesSharedMemory) const
{
    // The shared handle of a texture means the same in every process.
    if (!usesSharedMemory)
        return surface;

    HANDLE inHost = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), ToHandle(surface), m_host.process.get(), &inHost, 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
        return HandleToULong(inHost);

    NEROVAST_LOG(Warning,
                 "Unable to duplicate shared memory handles for the host process; error: ", GetLastError());
    return 0;
}

void ContextImpl::OnViewCreated(MessageReader& in)
{
    const ScopedLock lock(m_lock);
    const auto viewId = in.Read<uint32_t>(NoView);
    const auto creation = m_unconfirmedViews.find(in.Read<int32_t>(NoCreation));
    if (creation == m_unconfirmedViews.end())
        return ReportError(ErrorInfo::ViewCreationFailed,
                           "Received view creation signal for non-registered view");

    if (viewId == NoView || m_views.contains(viewId))
    {
        NEROVAST_LOG(Error, "The host created a view under the unavailable id ", viewId);
        return FailCreation(creation, {ErrorInfo::ViewCreationFailed, "The view id is already in use"});
    }

    auto events = OpenEvents(in, viewId);
    if (!events)
    {
        NEROVAST_LOG(Error, "Unable to open events for view ", viewId);
        return creation->second.listener->OnError(
            {ErrorInfo::ViewCreationFailed, "Unable to open rendering events"});
    }

    auto confirmed = m_unconfirmedViews.extract(creation);
    auto& [params, path, listener] = confirmed.mapped();
    // The state takes the record over as it is made, and may fail to be made after that.
    const ActiveParamsBase::BuffersContainer surfaces{params.hostSurfaces, params.clientSurfaces};
    const bool usesSharedMemory = params.options.UsesSharedMemory;
    const uint32_t surfaceCount = params.GetSurfaceCount();
    ViewRef view;
    View* handle = nullptr;
    try
    {
        view = MakeShared<ActiveParamsDx9>(NEROVAST_TAG("ContextImpl"), viewId, std::move(params),
                                           m_host.process.get(), std::move(listener), std::move(*events),
                                           path, *m_rpc);
        m_views.emplace(viewId, view);
        NEROVAST_LOG(Info, "View created successfully with id ", viewId);
        handle = MakeViewHandle(viewId, view->listener->GetListenerType());
    }
    catch (...)
    {
        // Before the game has its handle, nobody else could ever close the page.
        GameCalls game;
        if (m_views.contains(viewId))
            DestroyView(viewId, game);
        else if (view)
            view->Retire(game);
        else
        {
            // What the state would have handed back, had it been made.
            for (uint32_t buffer = 0; listener && buffer < surfaceCount; ++buffer)
            {
                game.Make([&, &listener = listener] { // Clang 14 captures no structured binding.
                    listener->DestroySurface(Widen(surfaces.clientSurfaces[buffer]), usesSharedMemory);
                });
                if (usesSharedMemory)
                    CloseInHost(m_host.process.get(), surfaces.hostSurfaces[buffer]);
            }
            ReleaseListener(listener, game);
        }
        m_rpc->Call(MessageId::CloseView, viewId);
        throw;
    }

    if (handle)
        return view->listener->OnViewCreated(handle);
    NEROVAST_LOG(Error, "Unknown listener type for view ", viewId);
    view->listener->OnError({ErrorInfo::ViewCreationFailed, "Unknown listener type"});
}

void ContextImpl::FailCreation(Map<int32_t, ViewInitializationParams>::iterator creation,
                               const ErrorInfo& error)
{
    const auto failed = m_unconfirmedViews.extract(creation);
    GameCalls game;
    game.Make([&] { failed.mapped().listener->OnError(error); });
    ReleaseListener(failed.mapped().listener, game);
    game.Raise();
}

View* ContextImpl::MakeViewHandle(uint32_t viewId, ListenerType type)
{
    if (type == ListenerType::Plain)
        m_viewHandles.push_back(Make<ViewImpl>(NEROVAST_TAG("ContextImpl"), *this, viewId, m_viewHandles));
    else if (type == ListenerType::Browser)
        m_viewHandles.push_back(
            Make<BrowserViewImpl>(NEROVAST_TAG("ContextImpl"), *this, viewId, m_viewHandles));
    else
        return nullptr;
    return &m_viewHandles.back()->AsView();
}

void ContextImpl::OnViewCreationFailed(MessageReader& in)
{
    const ScopedLock lock(m_lock);
    const auto creationId = in.Read<int32_t>(NoCreation);
    const auto [code, text] = in.ReadAll<int32_t, String>();
    NEROVAST_LOG(Debug, "View creation failed!");

    if (const auto creation = m_unconfirmedViews.find(creationId); creation != m_unconfirmedViews.end())
        FailCreation(creation, {code, text.c_str()});
    else
        ReportError(ErrorInfo::ViewCreationFailed,
                    "Received view creation failed signal for non-registered view");
}

void ContextImpl::OnNewViewRequest(MessageReader& in)
{
    const ServedView parent = FindAddressee(in);
    if (!parent)
        return;

    const auto text = in.Read<WString>();
    const auto path = in.Read<WString>();
    ViewOptions options;
    NewViewParams request{&options, nullptr};
    // Only a true answer hands the listener over. One that the game set before it raised stays the game's, as
    // after a refusal: it may be the asking page's own, or one that the game frees as it unwinds.
    bool isGranted = false;
    const auto ask = [&] {
        isGranted =
            parent->listener->OnNewViewRequest(text.c_str(), path.c_str(), &request) && request.listener;
    };
    AskTheGame(ask, [&] {
        if (!parent->IsLive())
        {
            // The game closed the asking page in that call, and the host has heard so: the pop-up has nowhere
            // to go, and no answer may name the page any more.
            if (isGranted)
                request.listener->Release();
        }
        else if (isGranted)
            CreateView(&options, path.c_str(), request.listener, nullptr, parent->id);
        else
            m_rpc->Call(MessageId::NewViewAnswer, parent->id, false, ViewParams(), NoCreation);
    });
}

void ContextImpl::DestroyView(uint32_t viewId, GameCalls& game)
{
    const ScopedLock lock(m_lock);
    NEROVAST_LOG(Info, "Removing view ", viewId);
    const auto entry = m_views.find(viewId);
    if (entry == m_views.end())
    {
        NEROVAST_LOG(Error, "Trying to destroy inactive view ", viewId);
        return;
    }

    // Surfaces that reached another thread's answer before the game destroyed the view are the view's, and go
    // back with it. The host, which is about to close the view, hears of no resize. At shutdown the listener
    // is gone already, and nothing goes back.
    const ViewRef view = entry->second;
    if (view->IsLive() && m_pendingSurfaces.HasHandedOver())
    {
        const ScopedFlag ending(view->isEnding);
        InTurn([this] { TakeHandedOverSurfaces(); });
    }
    for (size_t images = view->imageData.size(); images > 0; --images)
        view->imageData.back()->Release();

    // Out of the table before the game is called, so that nothing it does there can find the view.
    m_views.erase(entry);
    m_lastAddressee = {};
    m_serving.KeepIfServed(view);
    view->Retire(game);
}

} // namespace Nerovast::UI
