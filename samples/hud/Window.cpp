/*
 * Runs the sample in a desktop window. PlayInWindow repeats one round until that is closed:
 * PassInput empties the message queue and hands the mouse to the HUD, the scene takes on a changed
 * window size, a frame is played, and Show copies the picture to the window. WM_DESTROY posts the
 * quit message that makes PassInput return false, which ends the loop.
 */
#include "Main.h"

#include <windows.h>
#include <windowsx.h>

namespace
{

LRESULT CALLBACK HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND OpenWindow()
{
    WNDCLASSW type{};
    type.lpfnWndProc = HandleMessage;
    type.hCursor = LoadCursor(nullptr, IDC_ARROW);
    type.lpszClassName = L"HudSample";
    RegisterClassW(&type);

    // The start size is that of the picture, so borders and title bar are added to it: the client
    // area is to be 800 by 450.
    RECT frame{0, 0, StartWidth, StartHeight};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    return CreateWindowW(type.lpszClassName, L"Nerovast UI: click the hills to walk",
                         WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                         frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, nullptr,
                         nullptr);
}

/// False when the window has been closed.
bool PassInput(Hud& hud)
{
    for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); DispatchMessageW(&message))
    {
        const int x = GET_X_LPARAM(message.lParam), y = GET_Y_LPARAM(message.lParam);
        if (message.message == WM_QUIT)
            return false;
        if (message.message == WM_MOUSEMOVE)
            hud.MouseMove(x, y);
        if (message.message == WM_LBUTTONDOWN)
            hud.Click(x, y);
    }
    return true;
}

void Show(HWND window, const Picture& picture)
{
    BITMAPINFO format{};
    // The height is negative because the first row of pixels is the top one. A positive height
    // would show the picture upside down.
    format.bmiHeader = {
        sizeof(BITMAPINFOHEADER), picture.width, -picture.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    const HDC target = GetDC(window);
    SetDIBitsToDevice(target, 0, 0, picture.width, picture.height, 0, 0, 0, picture.height,
                      picture.pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(window, target);
}

} // namespace

void PlayInWindow(Scene& scene)
{
    const HWND window = OpenWindow();
    while (window && PassInput(scene.hud))
    {
        RECT size{};
        GetClientRect(window, &size);
        const bool hasChanged = size.right != scene.screen.width || size.bottom != scene.screen.height;
        // A minimised window has an empty client area, so the scene keeps its last size until
        // there is something to show.
        if (hasChanged && !IsRectEmpty(&size) && scene.hud.IsLoaded())
            scene.Resize(size.right, size.bottom);

        scene.PlayFrame();
        Show(window, scene.screen);
        Sleep(10);
    }
}
