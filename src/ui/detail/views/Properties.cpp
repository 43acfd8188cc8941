// Finding a view's state, and the plain reads and writes of it behind the View interface.
#include "ui/detail/ContextImpl.h"

namespace Nerovast::UI
{

ViewRef ContextImpl::FindView(uint32_t viewId) const
{
    const auto entry = m_views.find(viewId);
    if (entry != m_views.end())
        return entry->second;
    ReportAbsentView(viewId);
    return nullptr;
}

// A view can still be in the table when it is no longer live, and is then reported just like an
// absent one. A null from FindView() has been reported already, so it is returned as it is.
ViewRef ContextImpl::FindLiveView(uint32_t viewId) const
{
    ViewRef view = FindView(viewId);
    if (!view || view->IsLive())
        return view;
    ReportAbsentView(viewId);
    return nullptr;
}

std::shared_ptr<ViewBinder> ContextImpl::GetViewBinder(uint32_t viewId) const
{
    const auto entry = m_views.find(viewId);
    if (entry == m_views.end())
        return nullptr;
    // Points at the binder but shares ownership of the whole view state, so the binder stays valid
    // for the caller even after the view has left the table.
    return {entry->second, &entry->second->binder};
}

// The size of the last resize that completed. SwitchSurfaces() writes it together with the new
// surfaces, so a resize still waiting for the game's answers does not show here.
std::optional<uint32_t> ContextImpl::GetViewWidth(uint32_t viewId)
{
    return WithView<std::optional<uint32_t>>(viewId, [](auto& view) { return view.params.options.Width; });
}

std::optional<uint32_t> ContextImpl::GetViewHeight(uint32_t viewId)
{
    return WithView<std::optional<uint32_t>>(viewId, [](auto& view) { return view.params.options.Height; });
}

void ContextImpl::SetClickThroughAlphaThreshold(uint32_t viewId, float threshold)
{
    WithView(viewId, [&](auto& view) { view.params.options.ClickThroughAlphaThreshold = threshold; });
}

std::optional<float> ContextImpl::GetClickThroughAlphaThreshold(uint32_t viewId)
{
    return WithView<std::optional<float>>(
        viewId, [](auto& view) { return view.params.options.ClickThroughAlphaThreshold; });
}

void ContextImpl::SetTargetFrameRate(uint32_t viewId, int32_t rate)
{
    WithView(viewId, [&](auto& view) { view.params.options.TargetFrameRate = rate; });
}

std::optional<int32_t> ContextImpl::GetTargetFrameRate(uint32_t viewId)
{
    return WithView<std::optional<int32_t>>(viewId,
                                            [](auto& view) { return view.params.options.TargetFrameRate; });
}

bool ContextImpl::IsOnDemand(uint32_t viewId)
{
    return WithView<bool>(viewId, [](auto& view) { return view.params.options.IsOnDemand; });
}

bool ContextImpl::UsesSharedMemory(uint32_t viewId)
{
    return WithView<bool>(viewId, [](auto& view) { return view.params.options.UsesSharedMemory; });
}

bool ContextImpl::IsTransparent(uint32_t viewId)
{
    return WithView<bool>(viewId, [](auto& view) { return view.params.options.IsTransparent; });
}

bool ContextImpl::SupportsClickThrough(uint32_t viewId)
{
    return WithView<bool>(viewId, [](auto& view) { return !view.IsClickThroughDisabled(); });
}

void ContextImpl::LoadPath(uint32_t viewId, const wchar_t* path)
{
    // The requested path is assigned first and then copied to the current one. OnPathChanged()
    // later replaces only the current path, so the two may differ.
    WithView(viewId, [&](auto& view) { view.currentPath = view.requestedPath = path; });
}

// The pointer leads into the view's own string. It holds until the next LoadPath() or
// OnPathChanged() replaces that string, or the view state ends, so a caller that needs the text
// for longer must copy it.
const wchar_t* ContextImpl::GetCurrentPath(uint32_t viewId)
{
    return WithView<const wchar_t*>(viewId, [](auto& view) { return view.currentPath.c_str(); });
}

const wchar_t* ContextImpl::GetRequestedPath(uint32_t viewId)
{
    return WithView<const wchar_t*>(viewId, [](auto& view) { return view.requestedPath.c_str(); });
}

// Written when a load finishes. A load that fails leaves it alone, so it goes on naming the last
// page that did load.
const wchar_t* ContextImpl::GetLoadedPath(uint32_t viewId)
{
    return WithView<const wchar_t*>(viewId, [](auto& view) { return view.loadedPath.c_str(); });
}

// Empty again once a later load finishes, since OnLoadFinished() clears it.
const wchar_t* ContextImpl::GetFailedPath(uint32_t viewId)
{
    return WithView<const wchar_t*>(viewId, [](auto& view) { return view.failedPath.c_str(); });
}

void ContextImpl::SetTextEntryMode(uint32_t viewId, bool on)
{
    WithView(viewId, [&](auto& view) { view.textEntryMode = on; });
}

bool ContextImpl::IsTextEntryMode(uint32_t viewId)
{
    return WithView<bool>(viewId, [](auto& view) { return view.textEntryMode; });
}

} // namespace Nerovast::UI
