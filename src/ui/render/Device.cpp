// The renderer's device: making it, losing it, and getting it back.
#include "Libraries/Foundation/Logger.h"
#include "Libraries/Foundation/Process.h"
#include "ui/render/UISystemRendererDx9.h"

namespace Nerovast::UI
{
namespace
{

/// Shared by all renderers, and released when the library is unloaded.
ComPtr<IDirect3D9> gDirect3D;

/// Refreshes gDirect3D, and returns it as 9Ex when it is that.
ComPtr<IDirect3D9Ex> CreateDirect3D()
{
    // Never freed: gDirect3D outlives the renderers, and its last Release() still needs the code.
    static HMODULE module = nullptr;
    // A failed load leaves null here, so the next call tries again.
    if (!module)
        module = LoadLibraryW(L"d3d9.dll");

    ComPtr<IDirect3D9Ex> extended;
    // Looked up at run time, since Windows versions before Vista do not export it.
    if (auto* createEx = FindExport<decltype(Direct3DCreate9Ex)>(module, "Direct3DCreate9Ex"))
    {
        createEx(D3D_SDK_VERSION, &extended);
        // Also assigned when creation failed: gDirect3D is then null, which lets the plain
        // interface be tried below.
        gDirect3D = extended;
    }
    // The result already carries a reference, so it is stored directly. Writing through
    // GetAddressOf releases nothing, which is why gDirect3D has to be null at this point.
    if (auto* create = FindExport<decltype(Direct3DCreate9)>(module, "Direct3DCreate9"); create && !gDirect3D)
        *gDirect3D.GetAddressOf() = create(D3D_SDK_VERSION);
    return extended;
}

bool Fail(const char* reason)
{
    NEROVAST_LOG(Error, reason);
    return false;
}

} // namespace

// Detach gives up the pointer without calling Release, so the static destructor later finds
// nothing to release.
void AbandonDirect3D() { gDirect3D.Detach(); }

UISystemRendererDx9::UISystemRendererDx9(uint32_t adapter, ForEachView forEachView)
    : m_adapter(adapter), m_forEachView(std::move(forEachView))
{
}

UISystemRendererDx9::~UISystemRendererDx9()
{
    if (m_liveTextures != 0)
        NEROVAST_LOG(Warning, "Detected still alive textures during renderer destruction");
    ReleaseDevice();
}

void UISystemRendererDx9::Lock()
{
    // The lock is taken before the use depth is raised, and Unlock goes the opposite way, so on
    // this path the plain counter changes only under the lock. BeginUse and EndUse on their own
    // take no lock.
    m_lock.Enter();
    BeginUse();
}

void UISystemRendererDx9::Unlock()
{
    EndUse();
    m_lock.Leave();
}

bool UISystemRendererDx9::EnsureDevice()
{
    if (m_device)
        return true;
    // The device has to come first because the other steps call it. The chain stops at the first
    // failure, and ReleaseDevice then drops whatever had been made.
    if (CreateDevice() && CreateShaders() && CreateVertexDeclaration() && CreateVertexBuffer() &&
        CreateSwapChain() && CreateFlushQuery())
    {
        return true;
    }
    ReleaseDevice();
    return false;
}

bool UISystemRendererDx9::CreateDevice()
{
    const ComPtr<IDirect3D9Ex> extended = CreateDirect3D();
    if (!gDirect3D)
        return Fail("Unable to initialize Direct3D9");

    // The one pixel of the back buffer is the target of click-through queries.
    const HWND window = ChooseDeviceWindow();
    // Kept in a member because CheckDeviceLost passes the same parameters to Reset.
    m_presentParameters = {};
    m_presentParameters.BackBufferWidth = 1;
    m_presentParameters.BackBufferHeight = 1;
    m_presentParameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    m_presentParameters.BackBufferCount = 1;
    m_presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_presentParameters.hDeviceWindow = window;
    m_presentParameters.Windowed = TRUE;
    m_presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

    // Zeroed, so that if the query fills in nothing, software vertex processing is chosen below.
    D3DCAPS9 caps{};
    gDirect3D->GetDeviceCaps(m_adapter, D3DDEVTYPE_HAL, &caps);
    LogDeviceInfo(caps);

    // Without FPU_PRESERVE, Direct3D would lower the floating-point precision of the game's thread.
    const DWORD flags = D3DCREATE_FPU_PRESERVE |
                        (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                       : D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    // Shared texture handles, as OpenSharedTexture uses them, are a feature of 9Ex, so that device
    // is preferred.
    if (extended)
    {
        ComPtr<IDirect3DDevice9Ex> device;
        extended->CreateDeviceEx(m_adapter, D3DDEVTYPE_HAL, window, flags, &m_presentParameters, nullptr,
                                 &device);
        // The 9Ex interface derives from the plain one, so the rest of the class handles both
        // kinds of device alike.
        m_device = device;
    }
    else
        gDirect3D->CreateDevice(m_adapter, D3DDEVTYPE_HAL, window, flags, &m_presentParameters, &m_device);
    // Success is judged by the pointer alone, for either way of creating the device.
    return m_device || Fail("Unable to initialize Direct3D9 device");
}

HWND UISystemRendererDx9::ChooseDeviceWindow()
{
    // The window is built in place and stays until ReleaseDevice. If it could not be made, its
    // null handle leads to the shell window.
    const HWND hidden = IsRunningUnderWine() ? m_hiddenWindow.emplace().Get() : nullptr;
    return hidden ? hidden : GetShellWindow();
}

void UISystemRendererDx9::LogDeviceInfo(const D3DCAPS9& caps)
{
    NEROVAST_LOG(Info, "Selected DirectX device info:");
    D3DADAPTER_IDENTIFIER9 adapter{};
    gDirect3D->GetAdapterIdentifier(m_adapter, 0, &adapter);
    NEROVAST_LOG(Info, "Device name {", adapter.DeviceName, "}, DeviceId {", adapter.DeviceId, "}");
    NEROVAST_LOG(Info, "Device description {", adapter.Description, "}");
    NEROVAST_LOG(Info, "VendorId {", adapter.VendorId, "}, Driver ver. {",
                 int64_t{adapter.DriverVersion.QuadPart}, "}");

    // POW2 alone means no support for other sizes, and together with NONPOW2CONDITIONAL limited
    // support. Without POW2 there is no such restriction and nothing is logged.
    if (caps.TextureCaps & D3DPTEXTURECAPS_POW2)
    {
        NEROVAST_LOG(Warning, caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL
                                  ? "This video adapter has LIMITED support for non-power-of-two textures"
                                  : "This video adapter has NO support for non-power-of-two textures");
    }
    // Besides logging, this call provides the value that GetDeviceId returns until ReleaseDevice
    // sets it back to 0.
    m_deviceId = adapter.DeviceId;
}

// Registers are looked up once here, so drawing needs no search by name. Shaders survive a device
// reset, so they are absent from FreeRenderingResources and RecreateRenderingResources.
bool UISystemRendererDx9::CreateShaders()
{
    m_fullScreenVs = DxShader::CreateVertex(m_device.Get(), "FullScreenVs");
    if (!m_fullScreenVs)
        return Fail("Unable to create full-screen vertex shader!");
    m_widthRegister = m_fullScreenVs->GetParameterRegister("Width");
    m_heightRegister = m_fullScreenVs->GetParameterRegister("Height");

    m_clickThroughPs = DxShader::CreatePixel(m_device.Get(), "ClickThroughPs");
    if (!m_clickThroughPs)
        return Fail("Unable to create click-through pixel shader!");
    m_clickThroughSamplerRegister = m_clickThroughPs->GetParameterRegister("PointSampler");
    m_thresholdRegister = m_clickThroughPs->GetParameterRegister("ClickThroughThreshold");

    m_getAlphaPs = DxShader::CreatePixel(m_device.Get(), "GetAlphaPs");
    if (!m_getAlphaPs)
        return Fail("Unable to create get alpha pixel shader!");
    m_getAlphaSamplerRegister = m_getAlphaPs->GetParameterRegister("PointSampler");
    return true;
}

bool UISystemRendererDx9::CreateVertexDeclaration()
{
    // Must describe Vertex exactly: three floats of position at offset 0, then two floats of
    // texture coordinates at offset 12.
    static constexpr D3DVERTEXELEMENT9 Elements[] = {
        {0, offsetof(Vertex, x), D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, offsetof(Vertex, u), D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    return SUCCEEDED(
               m_device->CreateVertexDeclaration(Elements, m_vertexDeclaration.ReleaseAndGetAddressOf())) ||
           Fail("Unable to create vertex declaration for click-through effect");
}

// Along the top edge u grows from 0 at x -1 to 2 at x 3, so it is 1 at x 1, the right edge of the
// target. In the same way v reaches 1 at y -1, the bottom edge.
bool UISystemRendererDx9::CreateVertexBuffer()
{
    // One triangle so large that the target is its inner square, with texture coordinates from 0 to 1.
    static constexpr Vertex Triangle[] = {{-1, 1, 0, 0, 0}, {3, 1, 0, 2, 0}, {-1, -3, 0, 0, 2}};

    m_vertexBuffer.Reset();
    ComPtr<IDirect3DVertexBuffer9> buffer;
    if (FAILED(m_device->CreateVertexBuffer(sizeof(Triangle), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer,
                                            nullptr)))
        return Fail("Unable to create vertex buffer for click-through effect");

    void* vertices = nullptr;
    // A size of 0 locks the whole buffer.
    if (FAILED(buffer->Lock(0, 0, &vertices, 0)))
        return Fail("Unable to create lock vertex buffer for click-through effect and populate it");
    std::memcpy(vertices, Triangle, sizeof(Triangle));
    buffer->Unlock();
    // Stored only once it is filled, so a buffer in the member always holds the triangle.
    // CanWorkOn relies on that when it tests the pointer.
    m_vertexBuffer = buffer;
    return true;
}

bool UISystemRendererDx9::CreateSwapChain()
{
    return SUCCEEDED(m_device->GetSwapChain(0, &m_swapChain)) ||
           Fail("Unable to get swap chain for click-through effect");
}

bool UISystemRendererDx9::CreateFlushQuery()
{
    return SUCCEEDED(m_device->CreateQuery(D3DQUERYTYPE_EVENT, m_flushQuery.ReleaseAndGetAddressOf())) ||
           Fail("Unable to create flush query");
}

// Also runs on a half-built device, since resetting an empty pointer does nothing. The window goes
// after the device that was created on it. gDirect3D stays, because other renderers share it.
void UISystemRendererDx9::ReleaseDevice()
{
    m_fullScreenVs.reset();
    m_clickThroughPs.reset();
    m_getAlphaPs.reset();
    m_flushQuery.Reset();
    m_vertexBuffer.Reset();
    m_vertexDeclaration.Reset();
    m_swapChain.Reset();
    m_device.Reset();
    m_hiddenWindow.reset();
    m_deviceId = 0;
}

bool UISystemRendererDx9::CheckDevice() const { return m_device || ReportAssertion("Device not created!"); }

bool UISystemRendererDx9::CheckDeviceLost()
{
    // Without a device the state counts as good, so views in shared memory can still be worked on.
    switch (m_device ? m_device->TestCooperativeLevel() : D3D_OK)
    {
    case D3DERR_DEVICELOST:
        return true;
    case D3DERR_DRIVERINTERNALERROR:
        NEROVAST_LOG(Error, "DirectX is reporting driver internal error");
        return true;
    case D3DERR_DEVICENOTRESET:
        // A reset that fails shows at the next check, which tries again.
        FreeRenderingResources();
        // Direct3D refuses a reset while resources of the default pool are alive, hence the
        // release just before.
        m_device->Reset(&m_presentParameters);
        // Has to follow FreeRenderingResources, which clears this flag.
        m_mustRecreate = true;
        [[fallthrough]];
    default:
        // Until it works: the game knows nothing of this reset, and will not ask.
        if (m_mustRecreate)
            m_mustRecreate = !RecreateRenderingResources();
        // Also reached when recreation failed. CanWorkOn therefore tests the three objects itself.
        return false;
    }
}

// The loss check has to come first, as it may recreate the very objects tested after it. Views in
// shared memory are composed on the CPU and need none of them.
bool UISystemRendererDx9::CanWorkOn(const ActiveParamsDx9& view)
{
    return !CheckDeviceLost() &&
           (view.params.options.UsesSharedMemory || (m_vertexDeclaration && m_vertexBuffer && m_flushQuery));
}

void UISystemRendererDx9::FreeRenderingResources()
{
    // When the game frees the resources, this stops CheckDeviceLost from bringing them back before
    // the game asks for it.
    m_mustRecreate = false;
    m_vertexDeclaration.Reset();
    m_flushQuery.Reset();
    m_vertexBuffer.Reset();
    m_forEachView([](ActiveParamsDx9& view) { view.FreeRenderingResources(); });
}

bool UISystemRendererDx9::RecreateRenderingResources()
{
    // Nothing to recreate: EnsureDevice makes these objects along with the device. Returning true
    // also ends the retries in CheckDeviceLost.
    if (!m_device)
        return true;

    // All three are tried even if one fails, unlike the chain in EnsureDevice. The views' textures
    // are not remade here: OpenSharedTexture and DrawChild create missing ones at the next use.
    const bool declaration = CreateVertexDeclaration();
    const bool buffer = CreateVertexBuffer();
    const bool query = CreateFlushQuery();
    return declaration && buffer && query;
}

} // namespace Nerovast::UI
