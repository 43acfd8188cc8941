/*
 * Looks up functions of d3d9.dll by name at run time, and keeps one Direct3D device that the tests
 * share. The device is made by the first call that needs it and released by a global test
 * environment. Textures are created on that device, and their pixels come back through it by way
 * of a copy in system memory. A Direct3D call that fails inside Check() ends in a
 * std::runtime_error.
 */
#include "support/Gpu.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace Testing
{
namespace
{

template <class Function>
Function* Find(const char* name)
{
    // LoadLibraryW adds a reference that is not given back here, so the module stays loaded and
    // the returned pointer stays valid.
    if (const FARPROC address = GetProcAddress(LoadLibraryW(L"d3d9.dll"), name))
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(address));
    throw std::runtime_error("the stand-in d3d9.dll was not loaded: run the tests with scripts/test.sh");
}

void Check(HRESULT result)
{
    if (FAILED(result))
        throw std::runtime_error("Direct3D failed with " + std::to_string(result));
}

ComPtr<IDirect3DDevice9Ex> CreateDevice()
{
    // The device is created under default switches, and the kept ones then overwrite whatever the
    // creation left behind. A test can therefore set its switches before the device is first used.
    const StandIn::Switches kept = std::exchange(GetSwitches(), {});
    ComPtr<IDirect3D9Ex> direct3D;
    Check(Find<decltype(Direct3DCreate9Ex)>("Direct3DCreate9Ex")(D3D_SDK_VERSION, &direct3D));

    D3DPRESENT_PARAMETERS present{};
    present.BackBufferWidth = present.BackBufferHeight = 1;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.Windowed = TRUE;
    const HWND window = CreateWindowW(L"STATIC", L"Game", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ComPtr<IDirect3DDevice9Ex> device;
    Check(direct3D->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present,
                                   nullptr, &device));
    GetSwitches() = kept;
    return device;
}

/// Ends the game's device after the last test. Left alive, its threads race the driver's clean-up at exit.
struct GameDevice : testing::Environment
{
    void TearDown() override { device.Reset(); }

    ComPtr<IDirect3DDevice9Ex> device;
};

// GoogleTest owns the environment and deletes it, so this reference must not be used to do so.
// Registration happens during static initialisation, before the tests run.
auto& game = *static_cast<GameDevice*>(testing::AddGlobalTestEnvironment(new GameDevice));

} // namespace

StandIn::Switches& GetSwitches() { return *Find<decltype(GetStandInSwitches)>("GetStandInSwitches")(); }

IDirect3DDevice9& GetGameDevice()
{
    if (!game.device)
        game.device = CreateDevice();
    return *game.device.Get();
}

ComPtr<IDirect3DTexture9> CreateSharedTexture(uint32_t width, uint32_t height, HANDLE& handle)
{
    // The handle must come in as null to get a new shared texture, because Direct3D 9Ex takes any
    // other value as a resource to open.
    ComPtr<IDirect3DTexture9> texture;
    Check(GetGameDevice().CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &texture, &handle));
    return texture;
}

Pixels ReadTexture(IDirect3DTexture9& texture)
{
    ComPtr<IDirect3DSurface9> surface, copy;
    D3DSURFACE_DESC size;
    D3DLOCKED_RECT locked;
    Check(texture.GetSurfaceLevel(0, &surface));
    Check(surface->GetDesc(&size));
    // A render target in the default pool is not lockable like this, and GetRenderTargetData()
    // wants a system memory surface of the same size and format.
    Check(GetGameDevice().CreateOffscreenPlainSurface(size.Width, size.Height, size.Format, D3DPOOL_SYSTEMMEM,
                                                      &copy, nullptr));
    Check(GetGameDevice().GetRenderTargetData(surface.Get(), copy.Get()));
    Check(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));

    Pixels pixels;
    for (size_t row = 0; row < size.Height; ++row)
    {
        // The pitch counts bytes and can exceed the width, so rows are copied one by one. With a
        // width of 3 and a pitch of 16, row 2 starts at pixel 2 * 16 / 4 = 8.
        const auto* start = static_cast<const uint32_t*>(locked.pBits) + row * locked.Pitch / 4;
        pixels.insert(pixels.end(), start, start + size.Width);
    }
    copy->UnlockRect();
    return pixels;
}

} // namespace Testing
