#pragma once

#include "Libraries/Foundation/Kernel.h"

namespace Nerovast::UI
{

/// A window that is never shown. Under Wine it carries the device, which elsewhere the shell's window does.
class HiddenWindow : Pinned
{
public:
    HiddenWindow();
    ~HiddenWindow();

    /// Null when it could not be made.
    HWND Get() const { return m_window; }

private:
    ATOM m_class = 0;
    HWND m_window = nullptr;
};

} // namespace Nerovast::UI
