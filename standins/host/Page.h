#pragma once

#include "host/Wire.h"

namespace StandIn
{

/// What this host shows in one view, in place of the page that a browser would lay out.
class Page
{
public:
    virtual ~Page() = default;

    /// A message for the view; `in` stands behind the view id.
    virtual void Act(int32_t /*messageId*/, Wire::Reader& /*in*/) {}

    /// Draws the next frame into the view's canvas.
    virtual void Paint() = 0;
};

} // namespace StandIn
