// Input as a view takes it. The library sends these records to the host byte for byte, and reads none.
#pragma once

#include <cstdint>

namespace Nerovast::UI
{

/// Bits of the `Modifiers` fields.
enum InputModifier : uint32_t
{
    ShiftDown = 1,
    ControlDown = 2,
    AltDown = 4,
    MetaDown = 8,
};

struct MouseEventData
{
    enum class Kind : uint32_t
    {
        Move,
        Down,
        Up,
        Wheel,
    };

    enum class MouseButton : uint32_t
    {
        None,
        Left,
        Middle,
        Right,
    };

    Kind Type = Kind::Move;
    int32_t X = 0; ///< In pixels of the view.
    int32_t Y = 0;
    MouseButton Button = MouseButton::None; ///< The one that went down or up.
    uint32_t ButtonsHeld = 0;               ///< Bit `1 << MouseButton` for each.
    uint32_t ClickCount = 0;
    float WheelX = 0.0f; ///< In notches.
    float WheelY = 0.0f;
    uint32_t Modifiers = 0;
};

struct KeyEventData
{
    enum class Kind : uint32_t
    {
        Down,
        Up,
        Character,
    };

    Kind Type = Kind::Down;
    uint32_t Code = 0; ///< A Windows virtual-key code, or a code point for a character.
    uint32_t RepeatCount = 0;
    uint32_t Modifiers = 0;
};

struct TouchEventData
{
    enum class Kind : uint32_t
    {
        Down,
        Move,
        Up,
        Cancel,
    };

    Kind Type = Kind::Down;
    uint32_t Finger = 0;
    float X = 0.0f; ///< In pixels of the view.
    float Y = 0.0f;
    float Radius = 0.0f;
    float Pressure = 0.0f;
    uint32_t Modifiers = 0;
};

static_assert(sizeof(MouseEventData) == 36 && sizeof(KeyEventData) == 16 && sizeof(TouchEventData) == 28,
              "the host reads these layouts");

} // namespace Nerovast::UI
