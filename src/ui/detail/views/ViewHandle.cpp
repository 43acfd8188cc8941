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

    // The whole destruction happens whatever the game raises in it, and only then does the raise go on.
    GameCalls game;
    if (m_context)
    {
        m_context->DestroyView(m_viewId, game);
        m_context->GetRPC().Call(MessageId::CloseView, m_viewId);
    }
    m_owner->remove_if([this](const Owned<ViewHandle>& handle) { return handle.get() == this; });
    game.Raise();
}

} // namespace Nerovast::UI
