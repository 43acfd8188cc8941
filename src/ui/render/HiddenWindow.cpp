/*
 * Registers a window class, creates a zero-sized window of it that is never shown, and removes
 * both on destruction.
 */
#include "ui/render/HiddenWindow.h"

#include "Libraries/Foundation/Logger.h"

namespace Nerovast::UI
{

constexpr const wchar_t* ClassName = L"Nerovast UI";

HiddenWindow::HiddenWindow()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = ClassName;
    m_class = RegisterClassExW(&windowClass);
    if (!m_class)
    {
        ReportAssertion("Could not register window class. Error: ", GetLastError());
        return;
    }

    m_window = CreateWindowExW(0, ClassName, L"Nerovast UI Wine Window", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                               nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!m_window)
        ReportAssertion("Could not create window. Error: ", GetLastError());
}

HiddenWindow::~HiddenWindow()
{
    // Windows lets only the thread that created a window destroy it, so this object must be
    // destroyed on that thread.
    if (m_window)
        DestroyWindow(m_window);
    // Comes second, because a class cannot be unregistered while a window of it exists.
    if (m_class)
    {
        NEROVAST_LOG(Info, "Unregistering Window class");
        UnregisterClassW(ClassName, GetModuleHandleW(nullptr));
    }
}

} // namespace Nerovast::UI
