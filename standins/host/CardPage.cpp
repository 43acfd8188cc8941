#include "host/CardPage.h"

namespace StandIn
{
namespace
{

constexpr Color Card = 0xFF1C2438, Ink = 0xFFF2F2F2;
constexpr int Margin = 16, LineHeight = 24;

/// The font has ASCII only; anything else shows as a question mark.
std::string ToAscii(const std::wstring& text)
{
    std::string ascii(text.size(), '?');
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] >= L' ' && text[i] <= L'~')
            ascii[i] = static_cast<char>(text[i]);
    }
    return ascii;
}

} // namespace

CardPage::CardPage(const std::wstring& url, Canvas& canvas) : m_path(ToAscii(url)), m_canvas(canvas) {}

void CardPage::Paint()
{
    // The canvas is replaced on a resize, so the size is read anew each frame.
    m_canvas.Fill({0, 0, m_canvas.width, m_canvas.height}, Card);
    m_canvas.Text(Margin, Margin, m_path, Ink);
    m_canvas.Text(Margin, Margin + LineHeight,
                  std::to_string(m_canvas.width) + " x " + std::to_string(m_canvas.height), Ink);
}

} // namespace StandIn
