#pragma once

#include <cstddef>
#include <cstdint>

namespace Nerovast::UI
{

/// Goes to the host byte for byte.
struct ViewOptions
{
    uint32_t Width = 0;
    uint32_t Height = 0;

    /// The surfaces are shared memory, 4 bytes a pixel: blue, green, red, alpha. Otherwise they are shared
    /// Direct3D 9Ex render-target textures in D3DFMT_A8R8G8B8.
    bool UsesSharedMemory = false;

    /// Takes effect together with IsTransparent.
    bool SupportClickThrough = true;
    uint8_t Padding1[2] = {};

    /// A pixel whose alpha, from 0 to 1, lies above this belongs to the page.
    float ClickThroughAlphaThreshold = 0.0f;
    bool IsTransparent = false;
    uint8_t Padding2[3] = {};
    int32_t TargetFrameRate = 60;

    /// The host draws only when asked: see View::RequestFrame().
    bool IsOnDemand = false;

    /// Frames must be asked for with a time, through View::RequestFrameAt().
    bool RequiresFrameTime = false;

    /// Only with UsesSharedMemory, and not with IsOnDemand.
    bool ForceSoftwareRendering = false;
    uint8_t Padding3 = 0;
};

static_assert(sizeof(ViewOptions) == 28 && offsetof(ViewOptions, UsesSharedMemory) == 8 &&
                  offsetof(ViewOptions, ClickThroughAlphaThreshold) == 12 &&
                  offsetof(ViewOptions, TargetFrameRate) == 20 &&
                  offsetof(ViewOptions, ForceSoftwareRendering) == 26,
              "the host reads this layout");

} // namespace Nerovast::UI
