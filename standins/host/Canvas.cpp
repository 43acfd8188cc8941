#include "host/Canvas.h"

#include <stb/stb_easy_font.h>

#include <algorithm>
#include <span>

namespace StandIn
{

void Canvas::Fill(Box box, Color color)
{
    const int left = std::clamp(box.x, 0, width), right = std::clamp(box.x + box.width, left, width);
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, height); ++y)
        std::fill_n(pixels.begin() + ptrdiff_t{y} * width + left, right - left, color);
}

void Canvas::Text(int x, int y, std::string text, Color color)
{
    // The font has the printable ASCII characters only, and would read outside its table for any other.
    const auto isUnknown = [](char c) { return c < ' ' || c > '~'; };
    std::ranges::replace_if(text, isUnknown, '?');

    // The font is made of small rectangles, which it gives as four corners each.
    struct Corner
    {
        float x, y, z;
        Color color;
    };
    Corner strokes[512][4];
    const int count = stb_easy_font_print(0, 0, text.data(), nullptr, strokes, sizeof(strokes));

    constexpr int Scale = 2;
    for (const auto& stroke : std::span(strokes, count))
    {
        const Corner &from = stroke[0], &to = stroke[2];
        Fill({x + Scale * int(from.x), y + Scale * int(from.y), Scale * int(to.x - from.x),
              Scale * int(to.y - from.y)},
             color);
    }
}

} // namespace StandIn
