#include "inputorder.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <private/qguiapplication_p.h>
#include <private/qwindow_p.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <deque>
#include <memory>
#include <variant>

namespace InputOrder {

namespace {

using Wsi = QWindowSystemInterfacePrivate;
using Event = Wsi::WindowSystemEvent;

// A copy of an input event as the window system gave it, or null for a
// kind this program never gets (tablets, gestures: handled as they come).
std::unique_ptr<Event> copyOf(const Event *e)
{
    switch (e->type) {
    case Wsi::Key:
        return std::make_unique<Wsi::KeyEvent>(*static_cast<const Wsi::KeyEvent *>(e));
    case Wsi::Mouse:
        return std::make_unique<Wsi::MouseEvent>(*static_cast<const Wsi::MouseEvent *>(e));
    case Wsi::Wheel:
        return std::make_unique<Wsi::WheelEvent>(*static_cast<const Wsi::WheelEvent *>(e));
    case Wsi::Touch:
        return std::make_unique<Wsi::TouchEvent>(*static_cast<const Wsi::TouchEvent *>(e));
    case Wsi::Close:
        return std::make_unique<Wsi::CloseEvent>(*static_cast<const Wsi::CloseEvent *>(e));
    case Wsi::Enter:
        return std::make_unique<Wsi::EnterEvent>(*static_cast<const Wsi::EnterEvent *>(e));
    case Wsi::Leave:
        return std::make_unique<Wsi::LeaveEvent>(*static_cast<const Wsi::LeaveEvent *>(e));
    default:
        return nullptr;
    }
}

QWindow *windowOf(const Event *e)
{
    switch (e->type) {
    case Wsi::Close:
        return static_cast<const Wsi::CloseEvent *>(e)->window;
    case Wsi::Enter:
        return static_cast<const Wsi::EnterEvent *>(e)->enter;
    case Wsi::Leave:
        return static_cast<const Wsi::LeaveEvent *>(e)->leave;
    case Wsi::Key:
    case Wsi::Mouse:
    case Wsi::Wheel:
    case Wsi::Touch:
        return static_cast<const Wsi::UserEvent *>(e)->window;
    default:
        return nullptr;
    }
}

bool isStopKey(const Event *e)
{
    if (e->type != Wsi::Key)
        return false;
    const auto *k = static_cast<const Wsi::KeyEvent *>(e);
    // Ctrl+Pause gives the keysym Break (0xff6b) on X11.
    return (k->modifiers & Qt::ControlModifier)
        && (k->key == Qt::Key_Pause || k->key == Qt::Key_Cancel || k->nativeVirtualKey == 0xff6b
            || k->nativeVirtualKey == 0xff13);
}

bool isOwnRequest(const Event *e)
{
    if (e->type == Wsi::Key)
        return static_cast<const Wsi::KeyEvent *>(e)->keyType == QEvent::ShortcutOverride;
    if (e->type == Wsi::Close) {
        QWindow *w = static_cast<const Wsi::CloseEvent *>(e)->window;
        return w && qt_window_private(w)->inClose;
    }
    return false;
}

using Held = std::variant<std::unique_ptr<Event>, std::function<void()>>;

class Holder : public QWindowSystemEventHandler
{
public:
    bool sendEvent(Event *e) override
    {
        if (!(e->type & Wsi::UserInputEvent)) {
            QGuiApplicationPrivate::processWindowSystemEvent(e);
            return true;
        }
        // The toolkit's own requests, which Qt 6.8 sends through this door
        // and wants handled at once, are never the user's input to hold:
        // the question whether the focus widget takes a key before the
        // shortcuts, asked while a key press is handled; and the program
        // closing one of its windows (a message box answered).
        if (isOwnRequest(e)) {
            QGuiApplicationPrivate::processWindowSystemEvent(e);
            return true;
        }
        if (waiting > 0 && isStopKey(e)) {
            // Never held, never handed on: press and release alike.
            const auto *k = static_cast<const Wsi::KeyEvent *>(e);
            if (k->keyType == QEvent::KeyPress && stopKeyAction)
                stopKeyAction();
            return true;
        }
        // The box with the way out takes the pointer, never keys: should
        // the window system give it the focus after all, typing goes on
        // being the window's.
        QWindow *target = windowOf(e);
        if (!busy() || (target && target == passing && e->type != Wsi::Key)) {
            deliver(e);
            return true;
        }
        std::unique_ptr<Event> copy = copyOf(e);
        if (!copy) {
            deliver(e);
            return true;
        }
        held.emplace_back(std::move(copy));
        schedule(0);
        return true;
    }

    void deliver(Event *e)
    {
        ++dispatching;
        QGuiApplicationPrivate::processWindowSystemEvent(e);
        --dispatching;
    }

    bool busy() const { return waiting > 0 || !held.empty(); }

    // Handles the first thing held that can be handled now, then comes
    // back for the next: one a pass of the event loop, in whichever loop
    // runs (a message box's, for keys typed ahead for it).
    void handleNext()
    {
        scheduled = false;
        if (waiting > 0 || held.empty())
            return;
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (auto *action = std::get_if<std::function<void()>>(&*it)) {
                std::function<void()> run = std::move(*action);
                held.erase(it);
                ++dispatching;
                run();
                --dispatching;
                break;
            }
            auto &event = std::get<std::unique_ptr<Event>>(*it);
            // A request to close a window that a message box blocks is made
            // once the box has gone; what comes after it goes on meanwhile.
            if (event->type == Wsi::Close) {
                QWindow *w = windowOf(event.get());
                if (w && QGuiApplicationPrivate::instance()->isWindowBlocked(w))
                    continue;
            }
            std::unique_ptr<Event> e = std::move(event);
            held.erase(it);
            // Keys go where the focus is now, as they would have had the
            // command answered at once: to a message box the command left,
            // even before the window manager has given it the focus.
            if (e->type == Wsi::Key) {
                auto *k = static_cast<Wsi::KeyEvent *>(e.get());
                if (QWindow *focus = keyTarget())
                    k->window = focus;
            }
            if (windowOf(e.get()) || e->type == Wsi::Key)
                deliver(e.get());
            break;
        }
        if (!held.empty())
            schedule(onlyBlockedCloses() ? 50 : 0);
    }

    static QWindow *keyTarget()
    {
        QWindow *focus = QGuiApplication::focusWindow();
        QWindow *blocker = nullptr;
        if (focus && QGuiApplicationPrivate::instance()->isWindowBlocked(focus, &blocker) && blocker)
            return blocker;
        if (!focus)
            return QGuiApplication::modalWindow();
        return focus;
    }

    bool onlyBlockedCloses() const
    {
        for (const Held &h : held) {
            const auto *e = std::get_if<std::unique_ptr<Event>>(&h);
            if (!e || (*e)->type != Wsi::Close)
                return false;
            QWindow *w = windowOf(e->get());
            if (!w || !QGuiApplicationPrivate::instance()->isWindowBlocked(w))
                return false;
        }
        return true;
    }

    void schedule(int ms)
    {
        if (scheduled || waiting > 0)
            return;
        scheduled = true;
        QTimer::singleShot(ms, qApp, [this] { handleNext(); });
    }

    int waiting = 0;
    int dispatching = 0;
    bool scheduled = false;
    std::deque<Held> held;
    QPointer<QWindow> passing;
    std::function<void()> stopKeyAction;
};

Holder *&holder()
{
    static Holder *h = nullptr;
    return h;
}

} // namespace

void install()
{
    if (holder() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    auto *h = new Holder;
    Wsi::installWindowSystemEventHandler(h);
    // The toolkit takes one handler: should another have come first, input
    // is not held, and the window waits as a plain one would.
    if (Wsi::eventHandler != h) {
        qWarning("Input cannot be held while the database works: the window system's events have another handler");
        delete h;
        return;
    }
    holder() = h;
}

void uninstall()
{
    if (!holder())
        return;
    Wsi::removeWindowSystemEventhandler(holder());
    delete holder();
    holder() = nullptr;
}

void commandStarts()
{
    if (Holder *h = holder())
        ++h->waiting;
}

void commandEnds()
{
    Holder *h = holder();
    if (!h || h->waiting == 0)
        return;
    if (--h->waiting == 0 && !h->held.empty())
        h->schedule(0);
}

int pending()
{
    const Holder *h = holder();
    return h ? int(h->held.size()) : 0;
}

void act(std::function<void()> action)
{
    Holder *h = holder();
    // What handling a key or a click does runs at once: it is the user's
    // input being handled, in its turn.
    if (!h || !h->busy() || (h->dispatching > 0 && h->waiting == 0)) {
        action();
        return;
    }
    h->held.emplace_back(std::move(action));
    h->schedule(0);
}

void setPassingWindow(QWindow *window)
{
    if (Holder *h = holder())
        h->passing = window;
}

void setStopKeyAction(std::function<void()> action)
{
    if (Holder *h = holder())
        h->stopKeyAction = std::move(action);
}

} // namespace InputOrder
