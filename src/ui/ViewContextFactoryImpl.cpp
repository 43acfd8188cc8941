#include "ui/ViewContextFactoryImpl.h"

#include "ui/HostOptions.h"
#include "ui/detail/requests/DefaultFileHandler.h"

namespace Nerovast::UI
{
namespace
{

// Ended by Uninitialize() alone: when the process exits, the game's allocator may be gone already.
constinit ViewContextFactoryImpl* FactoryInstance = nullptr;

void LogSettings(const FactorySettings& factory, const ContextSettings& context)
{
    const auto log = [](const char* label, auto value) { NEROVAST_LOG(Debug, label, " {", value, "}"); };

    NEROVAST_LOG(Debug, "Nerovast UI Factory settings:");
    log("HostDirectory", factory.HostDirectory);
    log("WriteMinidumps", factory.WriteMinidumps);
    log("MinidumpFolder", factory.MinidumpFolder);
    log("EnableSupportForProprietaryCodecs", factory.EnableSupportForProprietaryCodecs);
    log("AppGroupName", factory.AppGroupName);

    NEROVAST_LOG(Debug, "Nerovast UI Context settings:");
    log("EnableProxy", context.EnableProxy);
    log("AllowCookies", context.AllowCookies);
    log("CookiesResource", context.CookiesResource);
    log("CachePath", context.CachePath);
    log("HTML5LocalStoragePath", context.HTML5LocalStoragePath);
    log("ForceDisablePluginFullscreen", context.ForceDisablePluginFullscreen);
    log("DisableWebSecurity", context.DisableWebSecurity);
    log("DebuggerPort", context.DebuggerPort);
    log("User Agent Type", static_cast<int32_t>(context.UserAgentType));
    log("Custom User Agent String", context.CustomUserAgent);
    log("Display Adapter ID", context.DisplayAdapterID);

    if (context.AdditionalHostOptions)
    {
        NEROVAST_LOG(Warning,
                     "Additional host options detected. Please note that these options are experimental, "
                     "untested and not officially supported, they might cause unexpected behaviour.");
        NEROVAST_LOG(Warning, "AdditionalHostOptions {", context.AdditionalHostOptions, "}");
    }
}

bool IsSeparator(wchar_t unit) { return unit == L'\\' || unit == L'/'; }

// Not std::filesystem's operator/, which drops the first part when the second begins with a separator.
std::wstring Join(std::wstring first, std::wstring_view second)
{
    const bool isSeparated = first.empty() || IsSeparator(first.back()) || first.back() == L':' ||
                             (!second.empty() && IsSeparator(second.front()));
    return first.append(isSeparated ? L"" : L"\\").append(second);
}

std::wstring ResolveHostDirectory(const wchar_t* configured)
{
    const std::wstring_view path = OrEmpty(configured);
    const bool isOnDrive = path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]);
    const bool isOnNetwork = path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]);
    if (isOnDrive || isOnNetwork)
        return configured;

    std::error_code ignored;
    const std::wstring current = std::filesystem::current_path(ignored).native();
    return configured ? Join(current, path) : current;
}

} // namespace

ViewContextFactory* ViewContextFactoryImpl::Get(uint32_t sdkVersion, const FactorySettings* settings,
                                                Logging::Severity logSeverity,
                                                Logging::ILogHandler* logHandler,
                                                MemoryManagement::IAllocator* allocator)
{
    if (FactoryInstance)
    {
        FactoryInstance->WarnOfIgnoredArguments(sdkVersion, settings, logSeverity, logHandler, allocator);
        return FactoryInstance;
    }

    if (allocator)
        MemoryManagement::InstallAllocator(*allocator);
    FactoryInstance = TryMake<ViewContextFactoryImpl>(NEROVAST_TAG("ViewContext")).release();
    if (!FactoryInstance)
    {
        MemoryManagement::RestoreDefaultAllocator();
        return nullptr;
    }
    FactoryInstance->m_allocator = allocator;
    if (!FactoryInstance->Initialize(sdkVersion, settings, logSeverity, logHandler))
        FactoryInstance->Uninitialize();
    return FactoryInstance;
}

// The factory that exists keeps all that the first call gave it. A game that asks for something else later
// would otherwise never learn that it did not get it.
void ViewContextFactoryImpl::WarnOfIgnoredArguments(uint32_t sdkVersion, const FactorySettings* settings,
                                                    Logging::Severity logSeverity,
                                                    Logging::ILogHandler* logHandler,
                                                    MemoryManagement::IAllocator* allocator) const
try
{
    std::string ignored;
    const auto name = [&ignored](std::string_view what) {
        ignored.append(ignored.empty() ? "" : ", ").append(what);
    };
    const auto differ = [](const auto* given, const auto* kept) {
        return !given != !kept || (given && std::basic_string_view(given) != kept);
    };

    if (sdkVersion != m_sdkVersion)
        name("SDK version " + std::to_string(sdkVersion) + " (it has " + std::to_string(m_sdkVersion) + ")");
    if (!settings)
        name("the null settings");
    else if (CheckUISDKVersionCompatible(sdkVersion)) // Another version's record may have another layout.
    {
        if (differ(settings->HostDirectory, m_settings.HostDirectory))
            name("HostDirectory");
        if (settings->WriteMinidumps != m_settings.WriteMinidumps)
            name("WriteMinidumps");
        if (differ(settings->MinidumpFolder, m_settings.MinidumpFolder))
            name("MinidumpFolder");
        if (settings->EnableSupportForProprietaryCodecs != m_settings.EnableSupportForProprietaryCodecs)
            name("EnableSupportForProprietaryCodecs");
        if (differ(settings->AppGroupName, m_settings.AppGroupName))
            name("AppGroupName");
    }
    if (logSeverity != m_logSeverity)
    {
        name("log severity " + std::to_string(static_cast<int>(logSeverity)) + " (it has " +
             std::to_string(static_cast<int>(m_logSeverity)) + ")");
    }
    if (logHandler != m_logHandler)
        name("the log handler");
    if (allocator != m_allocator)
        name("the allocator");

    if (!ignored.empty())
        NEROVAST_LOG(
            Warning,
            "Nerovast UI is initialized already, and keeps what it was given first; ignored: ", ignored);
}
catch (const std::bad_alloc&)
{
    NEROVAST_LOG(Warning, "Nerovast UI is initialized already, and keeps what it was given first");
}

bool ViewContextFactoryImpl::Initialize(uint32_t sdkVersion, const FactorySettings* settings,
                                        Logging::Severity logSeverity, Logging::ILogHandler* logHandler)
try
{
    // Without a logger the library could lose a message silently.
    m_sdkVersion = sdkVersion;
    m_logHandler = logHandler;
    m_logSeverity = logSeverity;
    m_logging.emplace(logSeverity, logHandler);
    if (!Logging::GetLogger())
        return false;

    if (!CheckUISDKVersionCompatible(sdkVersion))
    {
        NEROVAST_LOG(Error, "Header SDK Version (", sdkVersion, ") is incompatible with binary version (",
                     SDKVersion, ")!");
        return false;
    }
    if (!CheckUISDKVersionExact(sdkVersion))
    {
        NEROVAST_LOG(Warning, "Header SDK Version (", sdkVersion,
                     ") is compatible but does not match binary version (", SDKVersion, ")!");
    }

    // Only now: the record of another version may have another layout.
    if (!settings)
    {
        NEROVAST_LOG(Error, "Cannot initialize Nerovast UI without settings");
        return false;
    }
    CopyFactorySettings(*settings);

    NEROVAST_LOG(Debug, "Is using default log handler {", logHandler ? "no" : "yes", "}");
    return true;
}
catch (const std::bad_alloc&)
{
    NEROVAST_LOG(Error, "Not enough memory to initialize Nerovast UI");
    return false;
}

void ViewContextFactoryImpl::CopyFactorySettings(const FactorySettings& from)
{
    const auto keep = [](auto& copy, const auto* text) { return text ? copy.assign(text).c_str() : nullptr; };
    m_settings = from;
    m_settings.HostDirectory = keep(m_hostDirectory, from.HostDirectory);
    m_settings.MinidumpFolder = keep(m_minidumpFolder, from.MinidumpFolder);
    m_settings.AppGroupName = keep(m_appGroupName, from.AppGroupName);
}

void ViewContextFactoryImpl::Uninitialize()
{
    NEROVAST_LOG(Info, "Uninitializing Nerovast UI");
    Deleter()(this);
    FactoryInstance = nullptr;
    MemoryManagement::RestoreDefaultAllocator();
}

ViewContext* ViewContextFactoryImpl::CreateContext(const ContextSettings* settings, ContextListener* listener,
                                                   FileHandler* fileHandler)
{
    if (!settings)
    {
        NEROVAST_LOG(Error, "Cannot create a context without settings");
        return nullptr;
    }

    // A creation that fails at any step is undone the way a finished one is.
    const auto undo = [](ConcreteContext* context) { context->Uninitialize(); };
    std::unique_ptr<ConcreteContext, decltype(undo)> context(nullptr, undo);
    try
    {
        RendererPtr renderer = GetAdapterRenderer(settings->DisplayAdapterID);
        m_contexts.reserve(m_contexts.size() + 1);
        context.reset(Make<ConcreteContext>(NEROVAST_TAG("ViewContext"), *this).release());
        if (InitializeContext(*context, *settings, listener, fileHandler, std::move(renderer)))
            return m_contexts.emplace_back(context.release());
    }
    catch (const std::exception& error)
    {
        NEROVAST_LOG(Error, "Could not create a context: ", error.what());
    }
    return nullptr;
}

RendererPtr ViewContextFactoryImpl::GetAdapterRenderer(uint32_t adapter)
{
    for (const RendererPtr& renderer : m_renderers)
    {
        if (renderer->GetAdapter() == adapter)
            return renderer;
    }

    // The views of the contexts on this adapter alone: those of another are no concern of this renderer's.
    const ForEachView forEachView = [this, adapter](void (*visit)(ActiveParamsDx9&)) {
        for (const ConcreteContext* context : m_contexts)
        {
            if (context->impl->GetRenderer().GetAdapter() != adapter)
                continue;
            for (const auto& [id, view] : context->impl->GetViewTable())
                visit(*view);
        }
    };
    return m_renderers.emplace_back(
        MakeShared<UISystemRenderer>(NEROVAST_TAG("ViewContext"), adapter, forEachView));
}

bool ViewContextFactoryImpl::InitializeContext(ConcreteContext& context, const ContextSettings& settings,
                                               ContextListener* listener, FileHandler* fileHandler,
                                               RendererPtr renderer)
{
    Owned<FileHandler> defaultHandler =
        fileHandler ? nullptr : Make<DefaultFileHandler>(NEROVAST_TAG("ViewContext"));

    const auto digit = [](int position) { return SDKVersion >> (4 * position) & 0xF; };
    NEROVAST_LOG(Info, "Initializing Nerovast UI ver. ", digit(3), ".", digit(2), ".", digit(1), ".",
                 digit(0));
    LogSettings(m_settings, settings);
    NEROVAST_LOG(Debug, "Is using default file handler {", fileHandler ? "no" : "yes", "}");

    context.impl = Make<ContextImpl>(NEROVAST_TAG("ViewContext"), context, std::move(renderer));
    context.hostStarted = context.impl->Initialize(fileHandler, std::move(defaultHandler), listener,
                                                   settings.CustomSchemes, settings.CookiesResource) &&
                          StartHost(*context.impl, settings);
    return context.hostStarted;
}

bool ViewContextFactoryImpl::StartHost(ContextImpl& context, const ContextSettings& settings) const
{
    if (!context.GetHostOptionsMemory())
    {
        NEROVAST_LOG(Error, "Could not create shared memory for options");
        return false;
    }
    HostOptionsWriter writer({context.GetHostOptionsMemory(), HostOptionsSize});
    if (!WriteHostOptions(writer, m_logSeverity, m_settings, settings, context.GetChannelIds()))
    {
        NEROVAST_LOG(Error, "The host options leave no room for the names of the channel");
        return false;
    }

    const std::string_view optionsName = context.GetHostOptionsName();
    std::wstring arguments = L"--nerovast-options=" + std::wstring(optionsName.begin(), optionsName.end());
    if (settings.AdditionalHostOptions)
        arguments.append(L" ").append(settings.AdditionalHostOptions);

    const std::wstring directory = ResolveHostDirectory(m_settings.HostDirectory);
    return context.StartHostProcess(directory.c_str(), Join(directory, L"NerovastUI_Host.exe").c_str(),
                                    arguments.c_str());
}

void ViewContextFactoryImpl::UnregisterContext(ConcreteContext* context)
{
    if (std::erase(m_contexts, context) == 0)
        NEROVAST_LOG(Error, "Trying to destroy unregistered context!");
}

} // namespace Nerovast::UI
