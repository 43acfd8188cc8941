#pragma once

#include "ui/state/ActiveParams.h"

namespace Nerovast::UI
{

class UISystemRendererDx9;

/// Calls its argument for every view of every context.
using ForEachView = std::function<void(void (*visit)(ActiveParamsDx9&))>;

/// What went wrong in a frame that its view's listener should hear of. The renderer only counts: the game
/// is told once the work is over, when it can do to the view whatever it likes.
struct FrameFaults
{
    uint32_t failedCompositions = 0;
    bool clickThroughFailed = false;
};

/// The renderer of one display adapter, shared by all contexts on it. Use it inside a RendererLock or a
/// RendererUseScope, on the game's thread. UISystemRendererDx9 explains the operations.
class UISystemRenderer : Pinned
{
public:
    UISystemRenderer(uint32_t adapter, ForEachView forEachView);
    ~UISystemRenderer();

    uint32_t GetAdapter() const;
    bool EnsureDevice();
    bool HasDevice() const;
    uint32_t GetDeviceId() const;

    void Lock();
    void Unlock();
    void BeginUse();
    void EndUse();
    bool IsInUse() const;

    bool ComposeChildren(uint32_t buffer, ActiveParamsDx9& view, FrameFaults& faults);
    bool UpdateClickThrough(uint32_t buffer, ActiveParamsDx9& view, FrameFaults& faults);
    bool Flush();

    void IssueClickThroughQuery(ActiveParamsDx9& view, float x, float y);
    ViewStatus GetClickThroughQueryStatus(ActiveParamsDx9& view);
    void GetClickThroughResult(ActiveParamsDx9& view, bool* hit);

    void FreeRenderingResources();
    bool RecreateRenderingResources();

private:
    Owned<UISystemRendererDx9> m_dx9;
};

using RendererPtr = std::shared_ptr<UISystemRenderer>;

/// Logs an error when a renderer that has a device is reached outside any lock or use scope.
UISystemRenderer* AccessRenderer(const RendererPtr& renderer);

template <void (UISystemRenderer::*Enter)(), void (UISystemRenderer::*Leave)()>
class [[nodiscard]] RendererScope : Pinned
{
public:
    explicit RendererScope(const RendererPtr& renderer) : m_renderer(renderer) { ((*m_renderer).*Enter)(); }
    ~RendererScope() { ((*m_renderer).*Leave)(); }

    UISystemRenderer* operator->() const { return AccessRenderer(m_renderer); }

private:
    const RendererPtr& m_renderer;
};

/// For work on the device. Taken inside the context's lock, never around it.
using RendererLock = RendererScope<&UISystemRenderer::Lock, &UISystemRenderer::Unlock>;

/// For everything else.
using RendererUseScope = RendererScope<&UISystemRenderer::BeginUse, &UISystemRenderer::EndUse>;

/// The process is ending, and Direct3D may have shut down before the library: leaves its object alone.
void AbandonDirect3D();

} // namespace Nerovast::UI
