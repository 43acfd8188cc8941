// Is the page opaque at a point? The buffers go back to the host at once, so the answer comes from a copy
// of the last frame's alpha: bytes for a view in shared memory, a texture and an occlusion query otherwise.
#include "Libraries/Foundation/Logger.h"
#include "ui/render/UISystemRendererDx9.h"

#include <cmath>

namespace Nerovast::UI
{
namespace
{

// The copy in memory keeps whole pixels, so the alpha has to be picked out of each by this offset.
constexpr size_t AlphaByte = 3;
// ToPixel accepts magnitudes strictly below 2^31, so no real position can equal this value.
constexpr int32_t NoPixel = INT32_MIN;

/// The column or row that a fraction of the size falls in; NoPixel for NaN and beyond 32 bits.
int32_t ToPixel(float fraction, uint32_t size)
{
    // With a size of 200, 0.5 gives 100, while 1.0 gives 200, one past the last column. The cast
    // cuts toward zero, so -0.001 still lands in column 0.
    const float position = static_cast<float>(size) * fraction;
    // The range is tested before the cast, because converting a float that doesn't fit is
    // undefined. NaN fails the comparison and takes the same way out.
    return std::abs(position) < 0x1p31f ? static_cast<int32_t>(position) : NoPixel;
}

/// Whether the copy of the alpha was made for the view's present size.
bool HasViewSize(const ActiveParamsDx9& view)
{
    const ViewOptions& options = view.params.options;
    return view.clickThroughWidth == options.Width && view.clickThroughHeight == options.Height;
}

bool EnsureCpuCopy(ActiveParamsDx9& view)
{
    const uint64_t size = view.params.GetFrameSize();
    if (view.cpuCopy && HasViewSize(view))
        return true;

    // Zeroed, so that it is transparent until the first frame.
    auto* copy = static_cast<uint8_t*>(std::calloc(std::max<uint64_t>(size, 1), 1));
    // At least one byte is requested above, since calloc may return null for zero bytes and that
    // would look like a failure here. On a real failure the former copy and its recorded size stay
    // together.
    if (!copy)
        return false;
    view.cpuCopy.reset(copy);
    view.cpuCopySize = size;
    view.clickThroughWidth = view.params.options.Width;
    view.clickThroughHeight = view.params.options.Height;
    return true;
}

bool RefreshCpuCopy(uint32_t buffer, ActiveParamsDx9& view)
{
    // The mapping is kept with the buffer, so a later frame in the same buffer needn't map it
    // again.
    MappedView& frame = view.buffers[buffer].mappedView;
    if (!frame)
        frame = MapView(ToHandle(view.params.clientSurfaces[buffer]), FILE_MAP_READ, view.cpuCopySize);
    if (!frame)
        return ReportAssertion("Unable to map memory on buffer", buffer);
    std::memcpy(view.cpuCopy.get(), frame.get(), view.cpuCopySize);
    return true;
}

HRESULT PollSamples(const ActiveParamsDx9& view, DWORD& samples)
{
    return view.occlusionQuery->GetData(&samples, sizeof(samples), D3DGETDATA_FLUSH);
}

DWORD WaitForSamples(const ActiveParamsDx9& view)
{
    for (DWORD samples = 0;;)
    {
        // S_FALSE means that the GPU isn't done, and is the one result that repeats the loop. An
        // error, such as a lost device, ends it and counts as no samples. A caller that has
        // already seen Done doesn't spin here.
        if (const HRESULT result = PollSamples(view, samples); result != S_FALSE)
            return result == S_OK ? samples : 0;
    }
}

} // namespace

/// One scene, drawn into a texture or else into the back buffer.
class UISystemRendererDx9::Pass : Pinned
{
public:
    Pass(UISystemRendererDx9& renderer, const TextureHolder* target) : m_device(*renderer.m_device.Get())
    {
        // Held so that the destructor can make it the render target again; the ComPtr releases the
        // reference that GetBackBuffer adds.
        renderer.m_swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &m_backBuffer);
        m_device.BeginScene();
        // Without a target the pass draws to whatever is set, which is the back buffer as long as
        // earlier passes have restored it, and clears nothing.
        if (target)
        {
            m_device.SetRenderTarget(0, target->GetSurface().Get());
            m_device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0, 0);
        }
        m_device.SetRenderState(D3DRS_ZENABLE, FALSE);
        m_device.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        m_device.SetVertexDeclaration(renderer.m_vertexDeclaration.Get());
    }

    void Sample(uint32_t sampler, const TextureHolder& texture)
    {
        // One sampler is remembered, so a pass may sample through one register; a second would
        // leave the first texture bound.
        m_sampler = sampler;
        m_device.SetTexture(sampler, texture.Get());
    }

    // Nothing stays bound: the device would keep a surface alive that the game believes it has freed.
    ~Pass()
    {
        m_device.SetTexture(m_sampler, nullptr);
        m_device.SetRenderTarget(0, m_backBuffer.Get());
        m_device.EndScene();
    }

private:
    IDirect3DDevice9& m_device;
    ComPtr<IDirect3DSurface9> m_backBuffer;
    uint32_t m_sampler = 0;
};

bool UISystemRendererDx9::EnsureClickThroughResources(ActiveParamsDx9& view)
{
    const ViewOptions& options = view.params.options;
    // Decided before the device is checked, since the copy in memory needs no device.
    if (options.UsesSharedMemory)
        return EnsureCpuCopy(view);
    if (!CheckDevice())
        return false;

    // The query doesn't depend on the view's size, so it is made once and survives a resize,
    // unlike the texture below.
    if (!view.occlusionQuery && FAILED(m_device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &view.occlusionQuery)))
    {
        NEROVAST_LOG(Error, "Unable to create query for click-through effect");
        return false;
    }
    return (view.clickThroughTexture && HasViewSize(view)) || CreateClickThroughTexture(view);
}

bool UISystemRendererDx9::CreateClickThroughTexture(ActiveParamsDx9& view)
{
    // If no format works, the texture stays null, and that makes the next call try again although
    // the new size is already recorded.
    view.clickThroughTexture.reset();
    view.clickThroughWidth = view.params.options.Width;
    view.clickThroughHeight = view.params.options.Height;
    // From the smallest pixel to the largest: 1, 2 and 4 bytes, so a 1920 by 1080 view takes about
    // 2 MB with the first and 8 MB with the last. The first format that the device accepts is
    // used.
    for (const D3DFORMAT format : {D3DFMT_L8, D3DFMT_R16F, D3DFMT_X8R8G8B8})
    {
        view.clickThroughTexture =
            CreateTexture(view.clickThroughWidth, view.clickThroughHeight, D3DUSAGE_RENDERTARGET, format);
        if (view.clickThroughTexture)
        {
            // Created just for the clear in its constructor, so that a query before the first
            // frame finds nothing opaque.
            const Pass startTransparent(*this, view.clickThroughTexture.get());
            return true;
        }
    }
    return false;
}

void UISystemRendererDx9::SetPointSampling(uint32_t sampler)
{
    // Clamping gives a point beside the view the alpha of the nearest edge, and point filtering
    // reads one texel instead of a blend of neighbours.
    for (const auto address : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
        m_device->SetSamplerState(sampler, address, D3DTADDRESS_CLAMP);
    for (const auto filter : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
        m_device->SetSamplerState(sampler, filter, D3DTEXF_POINT);
}

bool UISystemRendererDx9::UpdateClickThrough(uint32_t buffer, ActiveParamsDx9& view, FrameFaults& faults)
{
    if (view.IsClickThroughDisabled() || !CanWorkOn(view))
        return false;
    if (!EnsureClickThroughResources(view))
        return ReportAssertion("Unable to ensure click-through texture!");
    if (view.params.options.UsesSharedMemory)
        return RefreshCpuCopy(buffer, view);

    // Before the pass clears anything, so that a failure keeps the previous frame's alpha.
    if (!OpenSharedTexture(buffer, view))
    {
        faults.clickThroughFailed = true;
        NEROVAST_LOG(Error, "Unable to create shared texture from source one");
        return false;
    }
    DrawAlpha(*view.buffers[buffer].texture, view);
    return true;
}

void UISystemRendererDx9::DrawAlpha(const TextureHolder& frame, const ActiveParamsDx9& view)
{
    // Shader constants are set in registers of four floats, so the remaining three are zero.
    const float width[4] = {static_cast<float>(view.clickThroughWidth)};
    const float height[4] = {static_cast<float>(view.clickThroughHeight)};

    Pass pass(*this, view.clickThroughTexture.get());
    SetPointSampling(m_getAlphaSamplerRegister);
    m_device->SetVertexShader(m_fullScreenVs->AsVertexShader());
    m_device->SetVertexShaderConstantF(m_widthRegister, width, 1);
    m_device->SetVertexShaderConstantF(m_heightRegister, height, 1);
    m_device->SetPixelShader(m_getAlphaPs->AsPixelShader());
    pass.Sample(m_getAlphaSamplerRegister, frame);
    m_device->SetStreamSource(0, m_vertexBuffer.Get(), 0, sizeof(Vertex));
    m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    // Pass unbinds the texture and the target but not the vertex stream, so that is done here.
    m_device->SetStreamSource(0, nullptr, 0, 0);
}

void UISystemRendererDx9::IssueClickThroughQuery(ActiveParamsDx9& view, float x, float y)
{
    if (!CanWorkOn(view) || view.IsClickThroughDisabled() || !EnsureClickThroughResources(view))
        return;

    // For shared memory, noting the point is the whole query; the pixel is read when the result is
    // asked for.
    view.queryPending = true;
    view.queryX = x;
    view.queryY = y;
    if (!view.params.options.UsesSharedMemory)
        DrawQueryPoint(view);
}

void UISystemRendererDx9::DrawQueryPoint(const ActiveParamsDx9& view)
{
    const float threshold[4] = {view.params.options.ClickThroughAlphaThreshold};

    // With no vertex shader and identity transforms, this lands on the back buffer's only pixel.
    const Vertex point{-1, 1, 0, view.queryX, view.queryY};

    Pass pass(*this, nullptr);
    // The back buffer must not change. The occlusion query still counts pixels that aren't
    // written, and with depth testing off the count depends on whether the pixel shader keeps the
    // point.
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    SetPointSampling(m_clickThroughSamplerRegister);
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(m_clickThroughPs->AsPixelShader());
    m_device->SetPixelShaderConstantF(m_thresholdRegister, threshold, 1);
    pass.Sample(m_clickThroughSamplerRegister, *view.clickThroughTexture);

    // Begin and end must enclose this one draw, or other pixels would count as a hit.
    view.occlusionQuery->Issue(D3DISSUE_BEGIN);
    m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(point));
    view.occlusionQuery->Issue(D3DISSUE_END);
    // Render states outlast the pass. Left at 0, this one would also keep DrawAlpha from writing
    // the next frame's alpha.
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                         D3DCOLORWRITEENABLE_BLUE |
                                                         D3DCOLORWRITEENABLE_ALPHA);

    // Only to send the commands on their way.
    DWORD ignored = 0;
    PollSamples(view, ignored);
}

ViewStatus UISystemRendererDx9::GetClickThroughQueryStatus(ActiveParamsDx9& view)
{
    DWORD ignored = 0;
    // A view in shared memory never creates an occlusion query, so its answer counts as ready at
    // once.
    return !view.occlusionQuery || PollSamples(view, ignored) == S_OK ? ViewStatus::Done
                                                                      : ViewStatus::Pending;
}

void UISystemRendererDx9::GetClickThroughResult(ActiveParamsDx9& view, bool* hit)
{
    // A lost device answers false, even if click-through is disabled. With a working device,
    // disabled click-through answers true: the whole view catches the mouse.
    if (const bool lost = CheckDeviceLost(); lost || view.IsClickThroughDisabled())
    {
        *hit = !lost;
        return;
    }

    const ViewOptions& options = view.params.options;
    // After a resize the copy still has its old row length, so indexing it by the new width would
    // read the wrong pixel. The query stays pending and `hit` unchanged until a copy of the new
    // size exists.
    if (!view.queryPending || (options.UsesSharedMemory && !HasViewSize(view)))
        return;
    view.queryPending = false;

    // The GPU clamps a point beside the view to its edge; the copy in memory has no such mercy.
    const int32_t x = ToPixel(view.queryX, options.Width);
    const int32_t y = ToPixel(view.queryY, options.Height);
    // A negative position wraps to a huge unsigned one, -3 to 4294967293, so the single comparison
    // with the size rejects both sides.
    const auto column = static_cast<uint32_t>(x), row = static_cast<uint32_t>(y);
    const bool isInside = column < options.Width && row < options.Height;
    if (x == NoPixel || y == NoPixel || (options.UsesSharedMemory && !isInside))
        ReportAssertion("Wrong coordinates passed for click-through query", x, ' ', y);
    else if (options.UsesSharedMemory)
    {
        // At width 200, row 2 and column 10 give pixel 410; the 64-bit product keeps large views
        // from overflowing. With a threshold of 0.5, alpha 128 (0.502) is a hit and 127 (0.498) is
        // not. The comparison is strict, so alpha 0 is no hit even at threshold 0.
        const uint8_t alpha =
            view.cpuCopy[(uint64_t{row} * options.Width + column) * BytesPerPixel + AlphaByte];
        *hit = static_cast<float>(alpha) / 255.0f > options.ClickThroughAlphaThreshold;
    }
    else
        *hit = WaitForSamples(view) != 0;
}

} // namespace Nerovast::UI
