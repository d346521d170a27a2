#pragma once

#include <QRect>
#include <QString>

class QWidget;

// What Qt leaves to the window system, done on it directly: on X11
// (nativewindow_x11.cpp) and on Windows (nativewindow_windows.cpp). Where
// a window system has no such thing, these do nothing and return false.
namespace NativeWindow {

// How whoever started the process asked its first window to show: on
// Windows the STARTUPINFO's show command (start /max, a shortcut's "Run:
// Maximized"). Unsaid where the window system has no such thing.
enum class Show { Unsaid, Normal, Maximized, Minimized };
Show startupShow();

// Sets the window's caption (WM_NAME, _NET_WM_NAME; Windows' window text)
// or icon name (WM_ICON_NAME, _NET_WM_ICON_NAME; none on Windows, whose
// taskbar shows the caption) to exactly `text`. Qt would put the program's
// name in place of an empty caption.
bool setText(QWidget *window, const QString &text, bool iconName);

// Places the window's outer frame at `bounds`, in device pixels, once the
// window manager has framed it. Qt's scaled coordinates cannot name every
// device pixel when the scale is fractional.
bool setOuterBounds(QWidget *window, const QRect &bounds);

// Lets the window manager offer moving and closing the window only: no
// resizing, maximizing or minimizing (a window manager that gives every
// dialog a minimize button of its own rule still does). Before the window
// is shown.
bool offerMoveAndCloseOnly(QWidget *window);

} // namespace NativeWindow
