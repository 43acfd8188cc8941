// A game in a process of its own, which loads the library at run time. It exits with 0 when all went well.
//   LoadingGame unload | exit    draws a texture view, shuts down, and unloads the library or leaves it
//   LoadingGame linger EVENT     creates a context, sets the event, and waits to be killed
#include "d3d9/StandIn.h"
#include "host/Memory.h"

#include <Nerovast/NerovastUI.h>

using namespace Nerovast::UI;

namespace
{

struct Listener : ViewListener
{
    void CreateSurface(bool, uint32_t width, uint32_t height, SurfaceResponse* response) override
    {
        // Made without Direct3D, so that nothing but the library keeps d3d9.dll in this process.
        const HANDLE handle = ULongToHandle(GetCurrentProcessId());
        texture = StandIn::Memory::Create(StandIn::GetSharedTextureName(handle), size_t{4} * width * height);
        response->Signal(reinterpret_cast<SurfaceHandle>(handle));
    }
    void DestroySurface(SurfaceHandle, bool) override { texture = {}; }
    void OnViewCreated(View* created) override { view = created; }

    StandIn::Memory texture;
    View* view = nullptr;
};

} // namespace

int main(int, char** arguments)
{
    const std::string_view mode = arguments[1];
    const HMODULE library = LoadLibraryW(L"NerovastUI.dll");
    auto* initialize = reinterpret_cast<decltype(InitializeNerovastUI)*>(
        reinterpret_cast<void*>(GetProcAddress(library, "InitializeNerovastUI")));

    const FactorySettings factorySettings;
    const ContextSettings contextSettings;
    ViewContextFactory* factory = initialize(SDKVersion, &factorySettings, nullptr,
                                             Nerovast::Logging::Severity::Warning, nullptr, nullptr);
    ViewContext* context = factory->CreateContext(&contextSettings, nullptr);
    if (mode == "linger")
    {
        SetEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, arguments[2]));
        Sleep(INFINITE);
    }

    Listener listener;
    const ViewOptions options{.Width = 4, .Height = 4, .IsTransparent = true, .IsOnDemand = true};
    context->CreateView(&options, L"", &listener);
    while (!listener.view)
        context->ProcessMessages();
    listener.view->RequestFrame();
    const bool drawn = listener.view->DrawRequestedFrame() == ViewStatus::Done;
    listener.view->Destroy();
    context->Uninitialize();
    factory->Uninitialize();

    const bool unloaded = mode != "unload" || (FreeLibrary(library) && !GetModuleHandleW(L"NerovastUI.dll"));
    return drawn && unloaded ? 0 : 1;
}
