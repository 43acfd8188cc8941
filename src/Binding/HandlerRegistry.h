#pragma once

#include "Libraries/Foundation/Memory.h"
#include "Libraries/Foundation/Utility.h"

#include <Nerovast/Script.h>

#include <algorithm>
#include <string_view>

namespace Nerovast::UI
{

/// The order of names in which the tables are walked, that of their bytes. A look-up compares the name of
/// each message with a few short ones, so this compares in place instead of calling the library.
struct NameOrder
{
    using is_transparent = void;

    static int Compare(std::string_view left, std::string_view right)
    {
        const size_t common = std::min(left.size(), right.size());
        for (size_t i = 0; i < common; ++i)
        {
            const auto a = static_cast<unsigned char>(left[i]), b = static_cast<unsigned char>(right[i]);
            if (a != b)
                return a < b ? -1 : 1;
        }
        return left.size() == right.size() ? 0 : left.size() < right.size() ? -1 : 1;
    }

    bool operator()(std::string_view left, std::string_view right) const { return Compare(left, right) < 0; }

    /// One comparison a node on the way down, and one at the end.
    template <class Table>
    static auto Find(Table& table, std::string_view name)
    {
        const auto found = table.lower_bound(name);
        return found != table.end() && Compare(found->first, name) == 0 ? found : table.end();
    }
};

/// The game's script handlers of one view.
///
/// A handler outlives its own removal: one that is removed while it runs is set aside, and deleted when it
/// returns. The dispatch itself takes no reference, which would cost two atomic operations a handler. A
/// handler is deleted only once the tables are consistent again, because its destructor is the game's and
/// may come back here.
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

    /// Runs the handler of the function. False when it has none.
    template <class Run>
    bool RunCallHandler(std::string_view name, Run run)
    {
        const auto call = NameOrder::Find(m_calls, name);
        if (call == m_calls.end())
            return false;
        Serve(call->second, run);
        return true;
    }

    /// Visits, in order, the handlers that the event had at the start and still has when their turn comes.
    /// False when it had none.
    template <class Visit>
    bool ForEachEventHandler(std::string_view name, Visit visit)
    {
        const uint64_t newest = m_lastSerial;
        uint64_t serial = 0;
        for (bool more = true; more;)
        {
            if (const Handler* handler = FindNextEventHandler(name, serial, newest, more))
                Serve(*handler, visit);
        }
        return serial != 0;
    }

private:
    template <class Run>
    void Serve(const Handler& handler, Run& run)
    {
        if (m_running)
        {
            // A dispatch inside another: this one shares its handler, as the outer one is set aside. The copy
            // is meant: it keeps the handler alive should the game unregister it while it runs.
            const Handler shared = handler; // NOLINT(performance-unnecessary-copy-initialization)
            run(*shared);
            return;
        }
        m_running = handler.get();
        const ScopeExit done([this] {
            m_running = nullptr;
            const Handler retired = std::move(m_retired);
        });
        run(*m_running);
    }

    /// Sets the running handler aside when it is being removed.
    void KeepIfRunning(const Handler& handler)
    {
        if (m_running && handler.get() == m_running)
            m_retired = handler;
    }

    struct Subscription
    {
        uint64_t serial;
        Handler handler;
    };

    const Handler* FindNextEventHandler(std::string_view name, uint64_t& serial, uint64_t newest,
                                        bool& more) const;

    Map<String, Handler, NameOrder> m_calls;
    Map<String, Vector<Subscription>, NameOrder> m_events; ///< No list is empty.
    uint64_t m_lastSerial = 0;
    IEventHandler* m_running = nullptr;
    Handler m_retired; ///< The running handler, once it has been removed.
};

} // namespace Nerovast::UI
