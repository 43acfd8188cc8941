#pragma once

#include "host/Canvas.h"
#include "host/Memory.h"
#include "host/Wire.h"

#include <Nerovast/ViewOptions.h>

namespace StandIn
{

/// The host's half of a view: the game's surfaces, and the events by which their frames change hands.
class View
{
public:
    /// Reads the view record of message 30 or 80.
    explicit View(Wire::Reader& in);

    /// For message 15: both signal events, then both lock events.
    Wire::Values GetEventNames() const;

    /// Reads the surface handles of message 8. The canvas starts afresh.
    void Resize(int width, int height, Wire::Reader& in);

    /// Copies the canvas into a buffer and signals it. False while the library holds every buffer.
    bool Present();

    /// Whether the library has handed back every frame.
    bool IsIdle();

    const Nerovast::UI::ViewOptions options;
    Canvas canvas{0, 0};

private:
    struct Buffer
    {
        bool IsOurs();

        Memory surface;
        std::string name;
        Handle signal;
        Handle lock;
        bool isLent = false;
    };

    Buffer m_buffers[2];
    int m_nextBuffer = 0;
};

} // namespace StandIn
