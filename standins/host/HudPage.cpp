/*
 * Shows a title with a health bar, a potion button and a drop-down. The constructor requests the
 * file, OnFile() takes the choices from it, and until there are some Paint() leaves the frame
 * transparent. Messages update the fields, which the next Paint() draws. The boxes are worked out
 * from the canvas size at each call, so drawing and clicks still agree after a resize.
 */
#include "host/HudPage.h"

#include "host/Messages.h"

#include <sstream>

namespace StandIn
{
namespace
{

constexpr Color Panel = 0xC0141A2A, Solid = 0xFF1C2438, Highlight = 0xFF3E5C96, Ink = 0xFFF2F2F2;
constexpr Color Trough = 0xFF30202A, Healthy = 0xFF4CC66A, Hurt = 0xFFE0483C, Button = 0xFF7A3FB0,
                ButtonLit = 0xFF9A5FD0;
constexpr int Margin = 16, RowHeight = 32;
constexpr uint32_t MenuSurface = 1, Failed = 0xFFFFFFFF;

} // namespace

HudPage::HudPage(uint32_t viewId, std::wstring url, Canvas& canvas, Sender send)
    : m_viewId(viewId), m_url(std::move(url)), m_canvas(canvas), m_send(std::move(send))
{
    // The page only picks the name of the memory, and opens it in OnFile(), once the response has
    // told the size.
    const Wire::Value request = Wire::Join({m_url, "GET", L"", Wire::Array({}), true, false});
    m_send({Id::ResourceRequest, {m_viewId, m_url, m_fileMemory, request}});
}

void HudPage::Act(int32_t messageId, Wire::Reader& in)
{
    if (messageId == Id::ResourceResponse)
        OnFile(in.UInt());
    else if (messageId == Id::ScriptEvent)
        OnScriptEvent(in.Text(), in);
    else if (messageId == Id::MouseEvent)
    {
        m_mouse = in.Raw<Nerovast::UI::MouseEventData>();
        if (m_mouse.Type == Nerovast::UI::MouseEventData::Kind::Down)
            OnClick(m_mouse.X, m_mouse.Y);
    }
}

void HudPage::OnFile(uint32_t size)
{
    // A failed or empty response gives no lines, and neither does memory that cannot be opened. A
    // file with nothing but a title also ends in LoadFailed, as it brings no choices.
    std::istringstream lines(size != Failed && size != 0 ? Memory::Open(m_fileMemory).Read(0, size) : "");
    m_send({Id::ResourceClose, {m_viewId}});

    std::getline(lines, m_title);
    for (std::string line; std::getline(lines, line);)
        m_choices.push_back(line);

    if (m_choices.empty())
        m_send({Id::LoadFailed, {m_viewId, 0, m_url, true, "no such page"}});
    else
        m_send({Id::BindingsReady, {m_viewId, 0, m_url, true}});
}

void HudPage::OnScriptEvent(const std::string& name, Wire::Reader& arguments)
{
    // Each read advances the arguments, so for _Result the call id is compared before the value is
    // read. Only the answer to the latest DrinkPotion counts.
    if (name == "_OnReady")
        m_send({Id::LoadFinished, {m_viewId, 0, m_url, true, 200, Wire::Array({}), Wire::Array({})}});
    else if (name == "HealthChanged")
        m_health = arguments.Int();
    else if (name == "_Result" && arguments.Number() == m_lastCallId && !arguments.AtEnd())
        m_potions = arguments.Int();
}

void HudPage::OnClick(int x, int y)
{
    // An open menu takes every click: one outside it closes it and does not reach what lies
    // beneath.
    if (m_menu)
    {
        if (GetMenu().Contains(x, y))
        {
            // The menu starts at y = 50, so a click at y = 100 gives 50 / 32 = 1, the second
            // choice. Contains() keeps the row below the number of choices.
            m_chosen = (y - GetMenu().y) / RowHeight;
            m_send({Id::ScriptTrigger,
                    {m_viewId, Wire::Packed({"DifficultyChosen", Wire::Array({m_choices[m_chosen]})})}});
        }
        m_send({Id::SurfaceRelease, {m_viewId, MenuSurface}});
        m_menu = {};
    }
    else if (GetDropDown().Contains(x, y) && !m_choices.empty())
    {
        // The next Paint() fills this memory and sends SurfaceUpdate. If it cannot be had, m_menu
        // tests false and the menu stays closed.
        m_menuName = MakeUniqueName();
        m_menu = Memory::Create(m_menuName, size_t{4} * GetMenu().width * GetMenu().height);
    }
    else if (GetButton().Contains(x, y))
        m_send({Id::ScriptCall, {m_viewId, Wire::Packed({"DrinkPotion", ++m_lastCallId, Wire::Array({})})}});
}

void HudPage::Paint()
{
    // Fill() overwrites instead of blending, so colour 0 wipes the last frame.
    m_canvas.Fill({0, 0, m_canvas.width, m_canvas.height}, 0);
    if (m_choices.empty())
        return;

    m_canvas.Fill({Margin, Margin, 264, 72}, Panel);
    m_canvas.Text(Margin + 12, Margin + 12, m_title, Ink);
    m_canvas.Fill({Margin + 12, Margin + 38, 240, 22}, Trough);
    // A health of 40 gives 240 * 40 / 100 = 96 pixels and still counts as hurt. Below zero the
    // width is negative, and Fill() draws nothing.
    m_canvas.Fill({Margin + 12, Margin + 38, 240 * m_health / 100, 22}, m_health > 40 ? Healthy : Hurt);
    m_canvas.Text(Margin + 18, Margin + 42, std::to_string(m_health) + "%", Ink);

    const Box button = GetButton();
    m_canvas.Fill(button, button.Contains(m_mouse.X, m_mouse.Y) ? ButtonLit : Button);
    m_canvas.Text(button.x + 14, button.y + 13,
                  m_potions ? "Drink (" + std::to_string(*m_potions) + " left)" : "Drink a potion", Ink);

    const Box dropDown = GetDropDown();
    m_canvas.Fill(dropDown, Panel);
    m_canvas.Text(dropDown.x + 12, dropDown.y + 9, m_choices[m_chosen], Ink);
    for (int row = 0; row < 7; ++row)
        m_canvas.Fill({dropDown.x + dropDown.width - 28 + row, dropDown.y + 13 + row, 14 - 2 * row, 1}, Ink);

    if (m_menu)
        PaintMenu();
}

// The menu is not part of the page's picture: it has memory of its own, which the library composes.
void HudPage::PaintMenu()
{
    const Box menu = GetMenu();
    Canvas canvas(menu.width, menu.height);
    for (int row = 0; row < std::ssize(m_choices); ++row)
    {
        const Box entry{0, row * RowHeight, menu.width, RowHeight};
        canvas.Fill(entry, entry.Contains(m_mouse.X - menu.x, m_mouse.Y - menu.y) ? Highlight : Solid);
        canvas.Text(12, entry.y + 9, m_choices[row], Ink);
    }
    m_menu.Write(0, canvas.GetBytes());

    // On a canvas 100 wide the menu's x is 100 - 16 - 160 = -76, which is sent as 0 instead of
    // wrapping to a huge number.
    const auto unsign = [](int number) { return static_cast<uint32_t>(std::max(number, 0)); };
    m_send({Id::SurfaceUpdate,
            {m_viewId, MenuSurface, unsign(menu.x), unsign(menu.y), unsign(menu.width), unsign(menu.height),
             m_menuName}});
}

Box HudPage::GetButton() const { return {Margin, m_canvas.height - Margin - 40, 180, 40}; }

Box HudPage::GetDropDown() const { return {m_canvas.width - Margin - 160, Margin, 160, RowHeight}; }

Box HudPage::GetMenu() const
{
    const Box above = GetDropDown();
    return {above.x, above.y + above.height + 2, above.width, RowHeight * static_cast<int>(m_choices.size())};
}

} // namespace StandIn
