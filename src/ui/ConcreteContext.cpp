#include "ui/ConcreteContext.h"

#include "ui/ViewContextFactoryImpl.h"

namespace Nerovast::UI
{

bool ConcreteContext::Uninitialize()
{
    if (impl && impl->IsCallingTheGame())
    {
        NEROVAST_LOG(Error, "A context cannot be uninitialized from one of its own callbacks");
        return false;
    }

    // What the game raises in a listener's Release() goes on once this context is gone.
    GameCalls game;
    {
        const Owned<ConcreteContext> self(this);
        if (!impl)
            return false;

        if (hostStarted)
            m_factory.UnregisterContext(this);
        NEROVAST_LOG(Info, "Uninitializing Nerovast UI Session");
        impl->Uninitialize(m_factory.GetOrphanedViews(), game);
        NEROVAST_LOG(Info, "Nerovast UI Session uninitialized successfully");
    }
    game.Raise();
    return true;
}

} // namespace Nerovast::UI
