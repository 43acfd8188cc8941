// The exported functions through which a game reaches the library.
#include "Binding/ScriptEventWriterImpl.h"
#include "ui/ViewContextFactoryImpl.h"

namespace Nerovast::UI
{

ViewContextFactory* InitializeNerovastUI(uint32_t sdkVersion, const FactorySettings* settings, void*,
                                         Logging::Severity logSeverity, Logging::ILogHandler* logHandler,
                                         MemoryManagement::IAllocator* allocator)
{
    return ViewContextFactoryImpl::Get(sdkVersion, settings, logSeverity, logHandler, allocator);
}

bool CheckUISDKVersionExact(uint32_t version) { return version == SDKVersion; }

bool CheckUISDKVersionCompatible(uint32_t version) { return version >> 4 == SDKVersion >> 4; }

bool RequestContextInfo(ViewContext* context, ContextInfoCallback callback)
{
    return context && static_cast<ConcreteContext*>(context)->impl->RequestContextInfo(callback);
}

ScriptEventWriter* GetScriptEventWriter(View* view)
{
    ScriptEventWriterImpl& writer = ScriptEventWriterImpl::Get();
    writer.AimAt(view ? ViewHandle::From(*view).FindBinder().get() : nullptr);
    return &writer;
}

} // namespace Nerovast::UI

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* processIsEnding)
{
    if (reason == DLL_PROCESS_DETACH && processIsEnding)
        Nerovast::UI::AbandonDirect3D();
    return TRUE;
}
