#include "ui/detail/views/ViewHandle.h"

#include "ui/detail/views/ViewImpl.h"

namespace Nerovast::UI
{

ViewHandle& ViewHandle::From(View& view)
{
    if (view.IsBrowserView())
        return static_cast<BrowserViewImpl&>(view);
    return static_cast<ViewImpl&>(view);
}

std::shared_ptr<ViewBinder> ViewHandle::FindBinder() const
{
    return m_context ? m_context->GetViewBinder(m_viewId) : nullptr;
}

void ViewHandle::Close()
{
    // A listener commonly destroys its view in Release(), which may be called from right here.
    if (std::exchange(m_isClosing, true))
        return;

    if (m_context)
    {
        m_context->DestroyView(m_viewId);
        m_context->SendInOrder(MessageId::CloseView, m_viewId);
    }
    m_owner->remove_if([this](const Owned<ViewHandle>& handle) { return handle.get() == this; });
}

} // namespace Nerovast::UI
