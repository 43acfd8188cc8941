#include "ui/detail/views/SignalPoll.h"

#include <algorithm>

namespace Nerovast::UI
{

void SignalPoll::Poll(ViewTable::const_iterator first, ViewTable::const_iterator end)
{
    m_found.reset();
    std::array<HANDLE, 2 * MaxViews> signals;
    std::array<uint32_t, MaxViews> views;
    size_t count = 0;
    for (auto entry = first; entry != end && count < MaxViews; ++entry)
    {
        const ActiveParamsDx9& view = *entry->second;
        if (!IsDrawnEachFrame(view))
            continue;
        // Its own turn takes that frame and calls the game, which ends what this poll found: a signal taken
        // from a view after it would be lost.
        if (std::ranges::any_of(view.signalledFrames, [](const auto& kept) { return kept.has_value(); }))
            break;
        signals[2 * count] = view.signalEvents[0].GetHandle();
        signals[2 * count + 1] = view.signalEvents[1].GetHandle();
        views[count++] = view.id;
    }
    if (count == 0)
        return;

    const auto taken = TakeFirstSet(std::span(signals.data(), 2 * count));
    if (!taken)
        return;
    if (*taken == 2 * count)
        m_found = Found{views[count - 1], std::nullopt};
    else
        m_found = Found{views[*taken / 2], static_cast<uint32_t>(*taken % 2)};
}

} // namespace Nerovast::UI
