#pragma once

#include "ui/state/ActiveParams.h"

namespace Nerovast::UI
{

/// Whether DrawViews() looks for a frame of the view. An on-demand view is drawn only when the game asks, and
/// a view inside its own OnDraw() gets no second frame there.
inline bool IsDrawnEachFrame(const ActiveParamsDx9& view)
{
    return !view.params.options.IsOnDemand && !view.isDrawing && view.IsLive();
}

/// The signal events of the views that DrawViews() comes to next, up to 32 views in one kernel call, which
/// costs about as much as a wait for one event. A wait for any of several events takes only the first that is
/// set, so a view's lower buffer still wins, and every signal after it stays set for its own turn.
///
/// What a poll found holds until the game is called: it may destroy or resize any view there, and a handle
/// that was polled may then be closed, or name another object. Forget() it first.
class SignalPoll
{
public:
    using ViewTable = Map<uint32_t, ViewRef>;

    static constexpr size_t MaxViews = MAXIMUM_WAIT_OBJECTS / 2;

    /// Whether the last poll has told of the view. Views are asked about in the table's order.
    bool Covers(uint32_t viewId) const { return m_found && viewId <= m_found->lastView; }

    /// For a view that it covers: the buffer whose signal it took, or nothing when the view has no frame.
    std::optional<uint32_t> TakenFrom(uint32_t viewId) const
    {
        return viewId == m_found->lastView ? m_found->buffer : std::nullopt;
    }

    /// Polls the view at `first` together with the views after it that DrawViews() will come to, stopping
    /// before one that a resize has left a frame to. Covers nothing when it polled none, or the wait failed:
    /// each view is then waited for alone.
    void Poll(ViewTable::const_iterator first, ViewTable::const_iterator end);

    void Forget() { m_found.reset(); }

private:
    /// The views up to `lastView` had no frame, but that one may have.
    struct Found
    {
        uint32_t lastView;
        std::optional<uint32_t> buffer;
    };

    std::optional<Found> m_found;
};

} // namespace Nerovast::UI
