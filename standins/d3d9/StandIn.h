// A d3d9.dll that forwards to Wine's, and adds what Wine lacks: shared textures, and ways to go wrong.
// It is loaded when it lies beside the executable and WINEDLLOVERRIDES holds d3d9=n,b.
#pragma once

#include <d3d9.h>

#include <string>

namespace StandIn
{

/// The pixels behind a shared handle lie in named memory, in packed rows of D3DFMT_A8R8G8B8. What is written
/// there shows in every texture of that handle. What a device draws into one arrives there only when an
/// event query has flushed that device, which is the promise that real drivers give.
inline std::string GetSharedTextureName(HANDLE handle)
{
    return "StandInTexture-" + std::to_string(HandleToULong(handle));
}

/// One set for the process, from the export GetStandInSwitches().
struct Switches
{
    enum Object : unsigned
    {
        Device = 1,
        VertexShader = 2,
        PixelShader = 4,
        VertexDeclaration = 8,
        VertexBuffer = 16,
        SwapChain = 32,
        EventQuery = 64,
        OcclusionQuery = 128,
        OpenedTexture = 256,
        DynamicTexture = 512,
    };

    unsigned refusedObjects = 0;
    D3DFORMAT refusedFormats[3] = {};
    bool no9Ex = false;
    bool graphicsDebugger = false;

    /// Adapter 1 is then the first again, under the next device id.
    bool secondAdapter = false;

    /// What TestCooperativeLevel() answers. A successful Reset() puts it back to D3D_OK; as on Windows,
    /// a reset fails while the device has anything in the default pool.
    HRESULT deviceState = D3D_OK;

    // What has happened so far.
    int plainDevices = 0;
    int extendedDevices = 0;
    int openedTextures = 0;
    int defaultPoolResources = 0; ///< Alive now, on all devices.
    D3DFORMAT lastTextureFormat = D3DFMT_UNKNOWN;
};

} // namespace StandIn

extern "C" StandIn::Switches* GetStandInSwitches();
