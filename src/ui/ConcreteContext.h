#pragma once

#include "ui/detail/ContextImpl.h"

namespace Nerovast::UI
{

class ViewContextFactoryImpl;

/// The game's handle of a context. It ends itself in Uninitialize().
class ConcreteContext final : public ViewContext, Pinned
{
public:
    explicit ConcreteContext(ViewContextFactoryImpl& factory) : m_factory(factory) {}

    bool Uninitialize() override;
    void ProcessMessages() override { impl->ProcessMessages(); }
    void DrawViews() override { impl->DrawViews(); }

    void CreateView(const ViewOptions* options, const wchar_t* path, ViewListener* listener,
                    const wchar_t* script) override
    {
        impl->CreateView(options, path, listener, script, ContextImpl::NoView);
    }

    void CreateView(const ViewOptions* options, const wchar_t* path, ViewListener* listener) override
    {
        CreateView(options, path, listener, L"");
    }

    void AddCrossOriginEntry(const wchar_t* sourceOrigin, const wchar_t* targetProtocol,
                             const wchar_t* targetDomain, bool flag) override
    {
        impl->AddCrossOriginEntry(sourceOrigin, targetProtocol, targetDomain, flag);
    }

    void RemoveCrossOriginEntry(const wchar_t* sourceOrigin, const wchar_t* targetProtocol,
                                const wchar_t* targetDomain, bool flag) override
    {
        impl->RemoveCrossOriginEntry(sourceOrigin, targetProtocol, targetDomain, flag);
    }

    void SendContextCommand93() override { impl->SendContextCommand93(); }
    void SendContextCommand96() override { impl->SendContextCommand96(); }
    void FreeRenderingResources() override { impl->FreeRenderingResources(); }
    bool RecreateRenderingResources() override { return impl->RecreateRenderingResources(); }

    // The factory fills these in as the creation proceeds.
    Owned<ContextImpl> impl;
    bool hostStarted = false; ///< Only then is the context in the factory's list.

private:
    ViewContextFactoryImpl& m_factory;
};

} // namespace Nerovast::UI
