#include "nativewindow.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace NativeWindow {

namespace {

Display *display()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

Show startupShow()
{
    return Show::Unsaid;
}

bool setText(QWidget *window, const QString &text, bool iconName)
{
    Display *d = display();
    if (!d)
        return false;
    const auto id = ::Window(window->winId());
    QByteArray utf8 = text.toUtf8();
    char *list[] = {utf8.data()};
    XTextProperty property;
    if (Xutf8TextListToTextProperty(d, list, 1, XStdICCTextStyle, &property) >= Success) {
        if (iconName)
            XSetWMIconName(d, id, &property);
        else
            XSetWMName(d, id, &property);
        XFree(property.value);
    }
    XChangeProperty(d, id, XInternAtom(d, iconName ? "_NET_WM_ICON_NAME" : "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    XFlush(d);
    return true;
}

bool setOuterBounds(QWidget *window, const QRect &bounds)
{
    Display *d = display();
    if (!d || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    const auto id = ::Window(window->winId());
    // The frame's widths on each side, as the window manager gives them.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
    if (extents == None
        || XGetWindowProperty(d, id, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data)
               != Success)
        return false;
    long frame[4] = {0, 0, 0, 0};
    const bool known = type == XA_CARDINAL && format == 32 && count == 4;
    if (known)
        std::copy_n(reinterpret_cast<const long *>(data), 4, frame);
    if (data)
        XFree(data);
    if (!known)
        return false;
    // At a scale above one Qt asks for sizes in steps of whole scaled
    // pixels, which the window manager would round ours to.
    XSizeHints hints;
    long supplied = 0;
    if (XGetWMNormalHints(d, id, &hints, &supplied) && (hints.flags & PResizeInc)) {
        hints.flags &= ~(PResizeInc | PBaseSize);
        XSetWMNormalHints(d, id, &hints);
    }
    // The window's gravity is north-west: the position names the frame's corner.
    XMoveResizeWindow(d, id, bounds.x(), bounds.y(),
                      unsigned(std::max<long>(1, bounds.width() - frame[0] - frame[1])),
                      unsigned(std::max<long>(1, bounds.height() - frame[2] - frame[3])));
    XFlush(d);
    return true;
}

bool offerMoveAndCloseOnly(QWidget *window)
{
    Display *d = display();
    if (!d)
        return false;
    // Motif's window manager hints: functions move and close, decorations
    // border, title and window menu. Qt offers resizing with every title.
    enum : unsigned long { Functions = 1, Decorations = 2, Move = 4, Close = 32, Border = 2, Title = 8, Menu = 16 };
    const long hints[5] = {long(Functions | Decorations), long(Move | Close), long(Border | Title | Menu), 0, 0};
    const Atom atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, ::Window(window->winId()), atom, atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(hints), 5);
    XFlush(d);
    return true;
}

} // namespace NativeWindow
