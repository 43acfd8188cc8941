#pragma once

#include "Libraries/Foundation/Memory.h"

#include <Nerovast/Script.h>

namespace Nerovast::UI
{

/// The game's script handlers of one view.
///
/// A handler is shared with the dispatch that runs it, so it outlives its own removal. It is deleted only
/// once the tables are consistent again, because its destructor is the game's and may come back here.
class HandlerRegistry
{
public:
    using Handler = std::shared_ptr<IEventHandler>;

    /// False when the name is taken.
    bool RegisterCallHandler(const char* name, std::unique_ptr<IEventHandler> handler);
    void UnregisterCallHandler(const IEventHandler* handler);

    /// True for the first handler of the event.
    bool RegisterEventHandler(const char* name, std::unique_ptr<IEventHandler> handler);

    /// True for the last handler of its event, which is then named.
    bool UnregisterEventHandler(const IEventHandler* handler, String& name);

    /// Returns the events that have lost their last handler, in name order.
    Vector<String> RemoveAllHandlersOf(const void* target);
    void Clear();

    bool HasEventHandlers(std::string_view name) const { return m_events.contains(name); }
    Handler FindCallHandler(std::string_view name) const;

    /// Visits, in order, the handlers that the event had at the start and still has when their turn comes.
    /// False when it had none.
    template <class Visit>
    bool ForEachEventHandler(std::string_view name, Visit visit)
    {
        const uint64_t newest = m_lastSerial;
        uint64_t serial = 0;
        for (bool more = true; more;)
        {
            const Handler handler = FindNextEventHandler(name, serial, newest, more);
            if (handler)
                visit(*handler);
        }
        return serial != 0;
    }

private:
    struct Subscription
    {
        uint64_t serial;
        Handler handler;
    };

    Handler FindNextEventHandler(std::string_view name, uint64_t& serial, uint64_t newest, bool& more) const;

    Map<String, Handler> m_calls;
    Map<String, Vector<Subscription>> m_events; ///< No list is empty.
    uint64_t m_lastSerial = 0;
};

} // namespace Nerovast::UI
