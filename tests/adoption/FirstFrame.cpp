// Plays the README's smallest use as a game would, and exits with 0 once its view has shown a frame: a
// picture of the size that the program asked for, with something drawn on it.
#include "SmallestUse.inc"

#include <chrono>
#include <cstdio>
#include <set>
#include <tuple>

namespace
{

bool hasShownAFrame = false;

} // namespace

void Upload(SurfaceHandle surface, uint32_t width, uint32_t height)
{
    const size_t pixelCount = size_t{width} * height;
    const auto* pixels = static_cast<const uint32_t*>(
        MapViewOfFile(reinterpret_cast<HANDLE>(surface), FILE_MAP_READ, 0, 0, 4 * pixelCount));
    if (!pixels)
    {
        std::fprintf(stderr, "The frame's surface cannot be mapped\n");
        return;
    }

    const std::set<uint32_t> colors(pixels, pixels + pixelCount);
    UnmapViewOfFile(pixels);
    // A view that never shows what it should still draws every frame: say each kind of frame once.
    static std::set<std::tuple<uint32_t, uint32_t, size_t>> seen;
    if (seen.emplace(width, height, colors.size()).second)
        std::printf("A frame of %ux%u in %zu colours\n", width, height, colors.size());
    hasShownAFrame |= width == 1280 && height == 720 && colors.size() > 1;
}

bool PlayOneFrame()
{
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    if (hasShownAFrame || Clock::now() > deadline)
        return false;

    Sleep(1); // The rest of the game's frame.
    return true;
}

int main()
{
    Play(PlayOneFrame);
    if (!hasShownAFrame)
        std::fprintf(stderr, "The view showed no frame\n");
    return hasShownAFrame ? 0 : 1;
}
