#pragma once

#include "ui/render/CompiledShaders.h"
#include "ui/render/HiddenWindow.h"
#include "ui/render/UISystemRenderer.h"

namespace Nerovast::UI
{

/// A private Direct3D 9 device that never shows anything: it composes pop-ups into the game's shared
/// textures and answers click-through queries. Views in shared memory get the same done on the CPU.
/// The operations are defined by topic, in Device.cpp, Composition.cpp and ClickThrough.cpp.
class UISystemRendererDx9 : Pinned
{
public:
    UISystemRendererDx9(uint32_t adapter, ForEachView forEachView);
    ~UISystemRendererDx9();

    uint32_t GetAdapter() const { return m_adapter; }

    /// Makes the device when there is none. A failure leaves nothing behind, so the next call starts afresh.
    bool EnsureDevice();
    bool HasDevice() const { return m_device != nullptr; }

    /// The adapter's PCI device id; 0 without a device.
    uint32_t GetDeviceId() const { return m_deviceId; }

    void Lock();
    void Unlock();
    void BeginUse() { ++m_useDepth; }
    void EndUse() { --m_useDepth; }
    bool IsInUse() const { return m_useDepth > 0; }

    /// Copies the view's pop-ups into the buffer. False when nothing was composed.
    bool ComposeChildren(uint32_t buffer, ActiveParamsDx9& view, FrameFaults& faults);

    /// Keeps the alpha of the frame in the buffer, for the queries to come.
    bool UpdateClickThrough(uint32_t buffer, ActiveParamsDx9& view, FrameFaults& faults);

    /// Returns when the GPU has done everything so far, and the game's device can see it.
    bool Flush();

    void IssueClickThroughQuery(ActiveParamsDx9& view, float x, float y);
    ViewStatus GetClickThroughQueryStatus(ActiveParamsDx9& view);

    /// Leaves `hit` alone when there is no answer to give.
    void GetClickThroughResult(ActiveParamsDx9& view, bool* hit);

    /// Lets go of all that lives in the default pool, the views' share included. Until it is recreated,
    /// work on texture views is skipped.
    void FreeRenderingResources();
    bool RecreateRenderingResources();

private:
    struct Vertex
    {
        float x, y, z, u, v;
    };

    // Device.cpp
    bool CreateDevice();
    HWND ChooseDeviceWindow();
    void LogDeviceInfo(const D3DCAPS9& caps);
    bool CreateShaders();
    bool CreateVertexDeclaration();
    bool CreateVertexBuffer();
    bool CreateSwapChain();
    bool CreateFlushQuery();
    void ReleaseDevice();
    bool CheckDevice() const;

    /// True when the work must be skipped for now. Resets the device as soon as it allows that.
    bool CheckDeviceLost();

    /// Whether the device is usable, and has all that this kind of view needs.
    bool CanWorkOn(const ActiveParamsDx9& view);

    // Composition.cpp
    TextureHolderPtr CreateTexture(uint32_t width, uint32_t height, DWORD usage, D3DFORMAT format,
                                   HANDLE* sharedHandle = nullptr);
    bool OpenSharedTexture(uint32_t buffer, ActiveParamsDx9& view);
    void DrawChild(ChildSurface& child, const RECT& place, IDirect3DSurface9* target, FrameFaults& faults);

    // ClickThrough.cpp
    class Pass;
    bool EnsureClickThroughResources(ActiveParamsDx9& view);
    bool CreateClickThroughTexture(ActiveParamsDx9& view);
    void SetPointSampling(uint32_t sampler);
    void DrawAlpha(const TextureHolder& frame, const ActiveParamsDx9& view);
    void DrawQueryPoint(const ActiveParamsDx9& view);

    const uint32_t m_adapter;
    const ForEachView m_forEachView;
    CriticalSection m_lock;
    uint32_t m_useDepth = 0;
    uint32_t m_liveTextures = 0;

    std::optional<HiddenWindow> m_hiddenWindow;
    D3DPRESENT_PARAMETERS m_presentParameters{};
    uint32_t m_deviceId = 0;
    ComPtr<IDirect3DDevice9> m_device;
    ComPtr<IDirect3DSwapChain9> m_swapChain;

    Owned<DxShader> m_fullScreenVs;
    Owned<DxShader> m_clickThroughPs;
    Owned<DxShader> m_getAlphaPs;
    uint32_t m_widthRegister = 0;
    uint32_t m_heightRegister = 0;
    uint32_t m_clickThroughSamplerRegister = 0;
    uint32_t m_thresholdRegister = 0;
    uint32_t m_getAlphaSamplerRegister = 0;

    // These three are freed and recreated around a reset.
    ComPtr<IDirect3DVertexDeclaration9> m_vertexDeclaration;
    ComPtr<IDirect3DVertexBuffer9> m_vertexBuffer;
    ComPtr<IDirect3DQuery9> m_flushQuery;
    bool m_mustRecreate =
        false; ///< After a reset of the renderer's own; never while the game has them freed.
};

} // namespace Nerovast::UI
