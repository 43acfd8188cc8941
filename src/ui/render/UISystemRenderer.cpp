/*
 * Forwards the renderer's operations to the Direct3D 9 implementation it owns, so users of the
 * header need only a forward declaration of that class. The forwarding methods add no checks or
 * locking of their own. AccessRenderer is the one with logic: the scope classes go through it to
 * reach the renderer.
 */
#include "ui/render/UISystemRenderer.h"

#include "Libraries/Foundation/Logger.h"
#include "ui/render/UISystemRendererDx9.h"

namespace Nerovast::UI
{

UISystemRenderer::UISystemRenderer(uint32_t adapter, ForEachView forEachView)
    : m_dx9(Make<UISystemRendererDx9>(NEROVAST_TAG("UISystemRenderer"), adapter, std::move(forEachView)))
{
}

// Defined here, where UISystemRendererDx9 is a complete type, because destroying the owned object
// needs its destructor.
UISystemRenderer::~UISystemRenderer() = default;

uint32_t UISystemRenderer::GetAdapter() const { return m_dx9->GetAdapter(); }
bool UISystemRenderer::EnsureDevice() { return m_dx9->EnsureDevice(); }
bool UISystemRenderer::HasDevice() const { return m_dx9->HasDevice(); }
uint32_t UISystemRenderer::GetDeviceId() const { return m_dx9->GetDeviceId(); }
void UISystemRenderer::Lock() { m_dx9->Lock(); }
void UISystemRenderer::Unlock() { m_dx9->Unlock(); }
void UISystemRenderer::BeginUse() { m_dx9->BeginUse(); }
void UISystemRenderer::EndUse() { m_dx9->EndUse(); }
bool UISystemRenderer::IsInUse() const { return m_dx9->IsInUse(); }
bool UISystemRenderer::Flush() { return m_dx9->Flush(); }
void UISystemRenderer::FreeRenderingResources() { m_dx9->FreeRenderingResources(); }
bool UISystemRenderer::RecreateRenderingResources() { return m_dx9->RecreateRenderingResources(); }

bool UISystemRenderer::ComposeChildren(uint32_t buffer, ActiveParamsDx9& view, FrameFaults& faults)
{
    return m_dx9->ComposeChildren(buffer, view, faults);
}

bool UISystemRenderer::UpdateClickThrough(uint32_t buffer, ActiveParamsDx9& view, FrameFaults& faults)
{
    return m_dx9->UpdateClickThrough(buffer, view, faults);
}

void UISystemRenderer::IssueClickThroughQuery(ActiveParamsDx9& view, float x, float y)
{
    m_dx9->IssueClickThroughQuery(view, x, y);
}

ViewStatus UISystemRenderer::GetClickThroughQueryStatus(ActiveParamsDx9& view)
{
    return m_dx9->GetClickThroughQueryStatus(view);
}

void UISystemRenderer::GetClickThroughResult(ActiveParamsDx9& view, bool* hit)
{
    m_dx9->GetClickThroughResult(view, hit);
}

UISystemRenderer* AccessRenderer(const RendererPtr& renderer)
{
    // Both kinds of scope raise the use depth, so a depth of 0 means that none is open. Without a
    // device nothing is logged. The check only reports: the caller gets the pointer either way,
    // and must not pass an empty one.
    if (renderer->HasDevice() && !renderer->IsInUse())
        NEROVAST_LOG(Error, "Accessing inactive internal renderer");
    return renderer.get();
}

} // namespace Nerovast::UI
