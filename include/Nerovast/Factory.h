#pragma once

#include <Nerovast/Allocator.h>
#include <Nerovast/Logging.h>

#include <cstddef>

namespace Nerovast::UI
{

class ContextListener;
class FileHandler;
class ViewContext;
struct ContextSettings;

/// The version of these headers, 2.5.7.4, with one hexadecimal digit per component.
inline constexpr uint32_t SDKVersion = 0x2574;

/// Every text may be null.
struct FactorySettings
{
    /// Holds NerovastUI_Host.exe and is its working directory. Null and relative paths go by the game's.
    const wchar_t* HostDirectory = nullptr;
    bool WriteMinidumps = false;
    const wchar_t* MinidumpFolder = nullptr;
    bool EnableSupportForProprietaryCodecs = false;
    const char* AppGroupName = nullptr; ///< Reaches the host in no option; the library only logs it.
};

static_assert(sizeof(FactorySettings) == 40 && offsetof(FactorySettings, WriteMinidumps) == 8 &&
                  offsetof(FactorySettings, MinidumpFolder) == 16 &&
                  offsetof(FactorySettings, EnableSupportForProprietaryCodecs) == 24 &&
                  offsetof(FactorySettings, AppGroupName) == 32,
              "games built against these headers rely on this layout");

class ViewContextFactory
{
public:
    /// Starts a host process and returns the context that talks to it, or null.
    /// `listener` may be null. Without a `fileHandler`, resources are plain files (see FileHandler).
    /// Both, and the handlers of custom schemes, must stay valid until the context is uninitialised.
    virtual ViewContext* CreateContext(const ContextSettings* settings, ContextListener* listener,
                                       FileHandler* fileHandler = nullptr) = 0;

    /// Ends the library, the factory and any View that was not destroyed. Uninitialise every context first.
    virtual void Uninitialize() = 0;

protected:
    ~ViewContextFactory() = default;
};

extern "C"
{
    /// Returns the one factory of the process, or null. While it exists, it keeps what the first call gave
    /// it: a later call gets the same factory, and a warning names what it asked for differently.
    /// Pass SDKVersion. Without a `logHandler` the log goes to Nerovast_UI.log and to standard error;
    /// without an `allocator` memory comes from malloc. Both must outlive the factory.
    NEROVAST_API ViewContextFactory*
    InitializeNerovastUI(uint32_t sdkVersion, const FactorySettings* settings, void* reserved = nullptr,
                         Logging::Severity logSeverity = Logging::Severity::Warning,
                         Logging::ILogHandler* logHandler = nullptr,
                         MemoryManagement::IAllocator* allocator = nullptr);

    NEROVAST_API bool CheckUISDKVersionExact(uint32_t version);

    /// True when `version` differs from the library's in the last component at most.
    NEROVAST_API bool CheckUISDKVersionCompatible(uint32_t version);
}

} // namespace Nerovast::UI
