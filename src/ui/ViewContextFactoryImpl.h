#pragma once

#include "Libraries/Foundation/DefaultLogHandler.h"
#include "ui/ConcreteContext.h"

#include <Nerovast/Factory.h>

namespace Nerovast::UI
{

/// The root of everything that the library holds. There is at most one.
class ViewContextFactoryImpl final : public ViewContextFactory, Pinned
{
public:
    /// Returns the factory that exists, or else makes one. Null on failure, with nothing left behind.
    static ViewContextFactory* Get(uint32_t sdkVersion, const FactorySettings* settings,
                                   Logging::Severity logSeverity, Logging::ILogHandler* logHandler,
                                   MemoryManagement::IAllocator* allocator);

    ViewContext* CreateContext(const ContextSettings* settings, ContextListener* listener,
                               FileHandler* fileHandler) override;
    void Uninitialize() override;

    void UnregisterContext(ConcreteContext* context);
    ViewHandles& GetOrphanedViews() { return m_orphanedViews; }

private:
    bool Initialize(uint32_t sdkVersion, const FactorySettings* settings, Logging::Severity logSeverity,
                    Logging::ILogHandler* logHandler);
    void WarnOfIgnoredArguments(uint32_t sdkVersion, const FactorySettings* settings,
                                Logging::Severity logSeverity, Logging::ILogHandler* logHandler,
                                MemoryManagement::IAllocator* allocator) const;
    void CopyFactorySettings(const FactorySettings& from);

    RendererPtr GetAdapterRenderer(uint32_t adapter);
    bool InitializeContext(ConcreteContext& context, const ContextSettings& settings,
                           ContextListener* listener, FileHandler* fileHandler, RendererPtr renderer);
    bool StartHost(ContextImpl& context, const ContextSettings& settings) const;

    Vector<ConcreteContext*> m_contexts; ///< Each ends itself, and leaves the list then.

    FactorySettings m_settings; ///< Its texts point into the three below.
    WString m_hostDirectory;
    WString m_minidumpFolder;
    String m_appGroupName;

    // As the first call gave them, to tell a later call that asks for something else.
    uint32_t m_sdkVersion = 0;
    Logging::ILogHandler* m_logHandler = nullptr;
    MemoryManagement::IAllocator* m_allocator = nullptr;

    Logging::Severity m_logSeverity{};
    std::optional<LoggingScope> m_logging; ///< Before the renderers, which log as they end.
    Vector<RendererPtr> m_renderers;
    ViewHandles m_orphanedViews; ///< Their contexts are gone, but the game has not destroyed them.
};

} // namespace Nerovast::UI
