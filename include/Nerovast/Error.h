#pragma once

#include <cstddef>
#include <cstdint>

namespace Nerovast::UI
{

struct ErrorInfo
{
    /// The codes that the library raises itself. The host's arrive unchanged, and may be any number.
    enum Code : int32_t
    {
        ViewCreationFailed = 1,
        RendererUnavailable = 3, ///< No in-process renderer, or a click-through update failed.
        VersionMismatch = 4,
        RenderingFailed = 5, ///< The host's GPU process crashed, or a pop-up could not be composed.
        DeviceMismatch = 6,
        ViewTerminated = 10,
    };

    int32_t code;
    const char* text;
};

static_assert(sizeof(ErrorInfo) == 16 && offsetof(ErrorInfo, text) == 8,
              "games built against these headers rely on this layout");

} // namespace Nerovast::UI
