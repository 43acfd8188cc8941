#pragma once

#include "host/Page.h"
#include "host/View.h"

#include <Nerovast/Input.h>

#include <functional>

namespace StandIn
{

/// What the sample's HTML and script would do, written in C++. Its file holds a title on the first line and
/// the choices of a drop-down on the others.
///
/// It shows the event HealthChanged(percent), calls DrinkPotion() and shows the result as the potions left,
/// and triggers DifficultyChosen(text).
class HudPage : public Page
{
public:
    using Sender = std::function<void(const Wire::Message&)>;

    /// Asks the library for the file at once.
    HudPage(uint32_t viewId, std::wstring url, Canvas& canvas, Sender send);

    void Act(int32_t messageId, Wire::Reader& in) override;
    void Paint() override;

private:
    void OnFile(uint32_t size);
    void OnScriptEvent(const std::string& name, Wire::Reader& arguments);
    void OnClick(int x, int y);
    void PaintMenu();

    Box GetButton() const;
    Box GetDropDown() const;
    Box GetMenu() const;

    const uint32_t m_viewId;
    const std::wstring m_url;
    const std::string m_fileMemory = MakeUniqueName();
    Canvas& m_canvas;
    const Sender m_send;

    std::string m_title;
    std::vector<std::string> m_choices;
    size_t m_chosen = 0;
    int m_health = 100;
    std::optional<int> m_potions;
    uint32_t m_lastCallId = 0;
    Nerovast::UI::MouseEventData m_mouse;

    std::string m_menuName;
    Memory m_menu; ///< The pop-up, while it is open.
};

} // namespace StandIn
