/*
 * Keeps one handler for each call name, and for each event a list of handlers in the order of
 * their serials. Each removal first shows the handler to KeepIfRunning and lets go of it only when
 * the tables are in order, because its destructor may come back here. Dispatch finds its place by
 * serial and not by position, so handlers may come and go while an event is being visited.
 */
#include "Binding/HandlerRegistry.h"

#include "Libraries/Foundation/Logger.h"

#include <algorithm>

namespace Nerovast::UI
{

bool HandlerRegistry::RegisterCallHandler(const char* name, std::unique_ptr<IEventHandler> handler)
{
    if (m_calls.contains(name))
    {
        handler.reset();
        return ReportAssertion("Call handler already registered", "Call handler ", name,
                               " is already registered");
    }
    m_calls.emplace(name, std::move(handler));
    return true;
}

void HandlerRegistry::UnregisterCallHandler(const IEventHandler* handler)
{
    const auto entry =
        std::ranges::find(m_calls, handler, [](const auto& call) { return call.second.get(); });
    if (entry != m_calls.end())
    {
        KeepIfRunning(entry->second);
        // The extracted node is a temporary that dies at the end of this statement, when the map
        // no longer holds the entry.
        m_calls.extract(entry);
    }
}

bool HandlerRegistry::RegisterEventHandler(const char* name, std::unique_ptr<IEventHandler> handler)
{
    // Serials start at 1, which leaves 0 for the place before the first handler. New ones are the
    // highest and go to the end, so each list stays sorted.
    const Subscription subscription{++m_lastSerial, std::move(handler)};
    const auto [event, isFirst] = m_events.try_emplace(name, 1, subscription);
    if (!isFirst)
        event->second.push_back(subscription);
    return isFirst;
}

bool HandlerRegistry::UnregisterEventHandler(const IEventHandler* handler, String& name)
{
    for (auto event = m_events.begin(); event != m_events.end(); ++event)
    {
        auto& subscriptions = event->second;
        const auto found =
            std::ranges::find(subscriptions, handler, [](const Subscription& s) { return s.handler.get(); });
        if (found == subscriptions.end())
            continue;

        // Held until the function returns, after the list, the event and the name have been dealt
        // with.
        const Handler removed = std::move(found->handler);
        KeepIfRunning(removed);
        subscriptions.erase(found);
        if (!subscriptions.empty())
            return false;
        name = std::move(m_events.extract(event).key());
        return true;
    }
    return false;
}

Vector<String> HandlerRegistry::RemoveAllHandlersOf(const void* target)
{
    // Everything that can raise comes before the first change.
    Vector<Handler> removed;
    Vector<String> emptied;
    const auto choose = [&](const Handler& handler) {
        const bool chosen = handler->GetTarget() == target;
        if (chosen)
        {
            removed.push_back(handler);
            KeepIfRunning(handler);
        }
        return chosen;
    };
    for (const auto& [name, handler] : m_calls)
        choose(handler);
    for (const auto& [name, subscriptions] : m_events)
    {
        // Counting also collects, as choose is called once for each handler. An event with two
        // handlers is emptied when both are chosen.
        if (std::ranges::count_if(subscriptions, choose, &Subscription::handler) == std::ssize(subscriptions))
            emptied.push_back(name);
    }

    // The removed list still shares each handler, so none is deleted during the erasing below, but
    // only on return.
    const auto isRemoved = [&](const Handler& handler) { return std::ranges::count(removed, handler) != 0; };
    std::erase_if(m_calls, [&](const auto& call) { return isRemoved(call.second); });
    for (auto& [name, subscriptions] : m_events)
        std::erase_if(subscriptions, [&](const Subscription& s) { return isRemoved(s.handler); });
    for (const String& name : emptied)
        m_events.erase(name);
    return emptied;
}

void HandlerRegistry::Clear()
{
    for (const auto& [name, handler] : m_calls)
        KeepIfRunning(handler);
    for (const auto& [name, subscriptions] : m_events)
        std::ranges::for_each(subscriptions, [this](const Subscription& s) { KeepIfRunning(s.handler); });
    // The members are empty before the first handler is deleted, which happens when these locals
    // go.
    const auto events = std::exchange(m_events, {});
    const auto calls = std::exchange(m_calls, {});
}

HandlerRegistry::Handler HandlerRegistry::FindCallHandler(std::string_view name) const
{
    const auto call = NameOrder::Find(m_calls, name);
    return call != m_calls.end() ? call->second : nullptr;
}

const HandlerRegistry::Handler* HandlerRegistry::FindNextEventHandler(std::string_view name, uint64_t& serial,
                                                                      uint64_t newest, bool& more) const
{
    more = false;
    const auto event = NameOrder::Find(m_events, name);
    if (event == m_events.end())
        return nullptr;

    const auto& subscriptions = event->second;
    // Finds the first serial above the last one served, even if that one has been removed since.
    // With 2, 5 and 9 in the list, 5 leads to 9; if the newest at the start was 7, then 9 came
    // during the dispatch and the visit ends.
    const auto next = std::ranges::upper_bound(subscriptions, serial, {}, &Subscription::serial);
    if (next == subscriptions.end() || next->serial > newest)
        return nullptr;
    serial = next->serial;
    // Spares the caller another look-up after the last handler.
    more = next + 1 != subscriptions.end();
    return &next->handler;
}

} // namespace Nerovast::UI
