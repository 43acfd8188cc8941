#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace StandIn
{

/// 0xAARRGGBB, which in memory is blue, green, red, alpha.
using Color = uint32_t;

struct Box
{
    int x, y, width, height;

    bool Contains(int pointX, int pointY) const
    {
        return pointX >= x && pointX < x + width && pointY >= y && pointY < y + height;
    }
};

/// All the layout engine that this host has. It starts transparent, and clips what it is given.
struct Canvas
{
    Canvas(int width, int height) : width(width), height(height), pixels(size_t(width) * height) {}

    void Fill(Box box, Color color);
    void Text(int x, int y, std::string text, Color color);

    std::string_view GetBytes() const
    {
        return {reinterpret_cast<const char*>(pixels.data()), 4 * pixels.size()};
    }

    int width, height;
    std::vector<Color> pixels;
};

} // namespace StandIn
