#pragma once

#include "Libraries/Foundation/Logger.h"
#include "Libraries/Foundation/Memory.h"

#include <Nerovast/View.h>

namespace Nerovast::UI
{

class ContextImpl;
class ViewBinder;
class ViewHandle;

/// Owns the handles that the game has not destroyed: first their context does, then the factory.
using ViewHandles = List<Owned<ViewHandle>>;

inline void ReportAbsentView(uint32_t viewId)
{
    NEROVAST_LOG(Error, "Trying to get a non-active view ", viewId);
}

/// What a View really is: a view id and the way to its context. The view's state lives in the context.
class ViewHandle : Pinned
{
public:
    static ViewHandle& From(View& view);

    ViewHandle(ContextImpl& context, uint32_t viewId, ViewHandles& owner)
        : m_context(&context), m_viewId(viewId), m_owner(&owner)
    {
    }
    virtual ~ViewHandle() = default;

    virtual View& AsView() = 0;

    /// Nothing when the view is gone.
    std::shared_ptr<ViewBinder> FindBinder() const;

    /// The context is ending, and is about to move this handle into `owner`.
    void Orphan(ViewHandles& owner)
    {
        m_context = nullptr;
        m_owner = &owner;
    }

protected:
    /// Destroys the view's state, tells the host, and frees this object.
    void Close();

    ContextImpl* m_context; ///< Null once orphaned.
    const uint32_t m_viewId;

private:
    ViewHandles* m_owner;
    bool m_isClosing = false;
};

} // namespace Nerovast::UI
