#include "nativewindow.h"

#include <QWidget>

#include <windows.h>

namespace NativeWindow {

Show startupShow()
{
    STARTUPINFOW info{};
    info.cb = sizeof info;
    GetStartupInfoW(&info);
    if (!(info.dwFlags & STARTF_USESHOWWINDOW))
        return Show::Unsaid;
    switch (info.wShowWindow) {
    case SW_SHOWMAXIMIZED:
        return Show::Maximized;
    case SW_SHOWMINNOACTIVE:
        return Show::Minimized;
    default:
        return Show::Normal;
    }
}

bool setText(QWidget *window, const QString &text, bool iconName)
{
    // The taskbar shows the caption: there is no icon name of its own.
    if (iconName)
        return false;
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    return SetWindowTextW(hwnd, reinterpret_cast<const wchar_t *>(text.utf16())) != 0;
}

bool setOuterBounds(QWidget *window, const QRect &bounds)
{
    if (!window->testAttribute(Qt::WA_WState_Created))
        return false;
    // The window's rectangle is its frame's, in device pixels (Qt makes
    // the process aware of each monitor's scale).
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    return SetWindowPos(hwnd, nullptr, bounds.x(), bounds.y(), bounds.width(), bounds.height(),
                        SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER)
        != 0;
}

bool offerMoveAndCloseOnly(QWidget *window)
{
    // Qt writes the window's styles from its flags whenever it shows it:
    // the flags say it. A fixed size takes the sizing frame away.
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowMinMaxButtonsHint) | Qt::CustomizeWindowHint
                           | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    return true;
}

} // namespace NativeWindow
