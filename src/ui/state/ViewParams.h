#pragma once

#include "Libraries/Foundation/Kernel.h"
#include "Protocol/Records.h"

#include <Nerovast/ViewListener.h>

namespace Nerovast::UI
{

using Protocol::SurfacePair;

/// Surface handles are kept in 32 bits, and widened with sign when they go out again, as Windows does.
constexpr SurfaceHandle Widen(uint32_t surface)
{
    return static_cast<SurfaceHandle>(static_cast<int32_t>(surface));
}

inline HANDLE ToHandle(uint32_t surface) { return reinterpret_cast<HANDLE>(Widen(surface)); }

inline constexpr uint64_t BytesPerPixel = 4;

/// Saturates, so that a size beyond counting fails wherever memory is asked for.
constexpr uint64_t GetImageSize(uint32_t width, uint32_t height)
{
    const uint64_t pixels = uint64_t{width} * height;
    return std::min(pixels, INT64_MAX / BytesPerPixel) * BytesPerPixel;
}

/// What a view was created with. Its size, surfaces, threshold and frame rate can change afterwards.
struct ViewParams : Protocol::ViewRecord
{
    uint32_t GetSurfaceCount() const { return options.IsOnDemand || options.ForceSoftwareRendering ? 1 : 2; }
    uint64_t GetFrameSize() const { return GetImageSize(options.Width, options.Height); }
};

struct ListenerReleaser
{
    void operator()(ViewListener* listener) const { listener->Release(); }
};

/// Passed on from record to record as a view comes to life, so the listener is released exactly once.
using ListenerHolder = std::unique_ptr<ViewListener, ListenerReleaser>;

} // namespace Nerovast::UI
