// The exports, the adapters, and the objects that can be refused.
#include "d3d9/Patch.h"

namespace StandIn
{
namespace
{

using Device = IDirect3DDevice9;

// Wine's library is loaded by its full path, since a bare d3d9.dll can resolve to a module of that
// name that is already loaded. The handle is static, so each exported function looks its library
// up once.
template <class Function>
Function* FindInWine(const char* name)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    static const HMODULE wine = LoadLibraryW((std::wstring(system) + L"\\d3d9.dll").c_str());
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(wine, name)));
}

// With the second adapter switched on, 0 and 1 both become 0, and 2 stays 2 for Wine to judge.
// With it off, 1 passes through unchanged.
UINT ToRealAdapter(UINT adapter) { return switches.secondAdapter && adapter == 1 ? 0 : adapter; }

// Runs for each device made, but Replace() acts only while `real` is still null, so the first
// device changes the shared table. The replacements read `switches` at each call, which lets a
// switch be turned later.
void Patch(Device* device)
{
    Entry<&Device::CreateVertexShader>::MakeRefusable<Switches::VertexShader>(device);
    Entry<&Device::CreatePixelShader>::MakeRefusable<Switches::PixelShader>(device);
    Entry<&Device::CreateVertexDeclaration>::MakeRefusable<Switches::VertexDeclaration>(device);
    Entry<&Device::GetSwapChain>::MakeRefusable<Switches::SwapChain>(device);
    // Does not ask Wine: the answer is the state set in the switches, until a successful Reset()
    // puts D3D_OK back.
    Entry<&Device::TestCooperativeLevel>::Replace(device, [](Device*) { return switches.deviceState; });
    PatchResources(device);
}

// `result` is worked out before the body runs, so on success `*device` is filled by then. `count`
// only rises here: it tells how many devices were made, not how many live.
template <class Made>
HRESULT Adopt(HRESULT result, Made** device, int& count)
{
    if (SUCCEEDED(result))
    {
        Patch(*device);
        ++count;
    }
    return result;
}

void Patch(IDirect3D9* direct3D)
{
    using Count = Entry<&IDirect3D9::GetAdapterCount>;
    Count::Replace(direct3D, [](IDirect3D9* self) { return switches.secondAdapter ? 2 : Count::real(self); });

    using Caps = Entry<&IDirect3D9::GetDeviceCaps>;
    Caps::Replace(direct3D, [](auto self, auto adapter, auto... rest) {
        return Caps::real(self, ToRealAdapter(adapter), rest...);
    });

    using Identify = Entry<&IDirect3D9::GetAdapterIdentifier>;
    Identify::Replace(direct3D, [](auto self, auto adapter, auto flags, auto identifier) {
        const HRESULT result = Identify::real(self, ToRealAdapter(adapter), flags, identifier);
        // Adapter 1 carries Wine's identity of adapter 0, so adding the index gives the two
        // different device ids.
        identifier->DeviceId += adapter;
        return result;
    });

    using Create = Entry<&IDirect3D9::CreateDevice>;
    Create::Replace(
        direct3D, [](auto self, auto adapter, auto type, auto window, auto flags, auto present, auto device) {
            if (switches.refusedObjects & Switches::Device)
                return D3DERR_NOTAVAILABLE;
            return Adopt(Create::real(self, ToRealAdapter(adapter), type, window, flags, present, device),
                         device, switches.plainDevices);
        });
}

void Patch(IDirect3D9Ex* direct3D)
{
    Patch(static_cast<IDirect3D9*>(direct3D));

    using Create = Entry<&IDirect3D9Ex::CreateDeviceEx>;
    Create::Replace(direct3D, [](auto self, auto adapter, auto type, auto window, auto flags, auto present,
                                 auto mode, auto device) {
        if (switches.refusedObjects & Switches::Device)
            return D3DERR_NOTAVAILABLE;
        return Adopt(Create::real(self, ToRealAdapter(adapter), type, window, flags, present, mode, device),
                     device, switches.extendedDevices);
    });
}

} // namespace
} // namespace StandIn

using namespace StandIn;

IDirect3D9* WINAPI Direct3DCreate9(UINT version)
{
    IDirect3D9* direct3D = FindInWine<decltype(Direct3DCreate9)>("Direct3DCreate9")(version);
    if (direct3D)
        Patch(direct3D);
    return direct3D;
}

HRESULT WINAPI Direct3DCreate9Ex(UINT version, IDirect3D9Ex** direct3D)
{
    *direct3D = nullptr;
    const HRESULT result =
        switches.no9Ex ? D3DERR_NOTAVAILABLE
                       : FindInWine<decltype(Direct3DCreate9Ex)>("Direct3DCreate9Ex")(version, direct3D);
    // Tested by pointer, not by result: a refusal leaves the null set above.
    if (*direct3D)
        Patch(*direct3D);
    return result;
}

DWORD WINAPI D3DPERF_GetStatus() { return switches.graphicsDebugger; }

Switches* GetStandInSwitches() { return &switches; }
