#include "inputorder.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <private/qguiapplication_p.h>
#include <private/qwindow_p.h>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <deque>
#include <memory>
#include <variant>
#include <vector>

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

// Something asked for through act(): the user's (an assistive tool's
// click), or the program's own, to be done in its turn.
struct Action
{
    std::function<void()> run;
    bool usersAsk;
};

using Held = std::variant<std::unique_ptr<Event>, Action>;

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// How many of the user's actions a held item is: a key pressed (not a
// modifier alone: Ctrl+A is one), a button pressed, a touch begun, a
// window's close asked for, an assistive tool's click. Releases, moves,
// the wheel and the pointer's crossings act on nothing by themselves.
int actionsIn(const Event *e)
{
    switch (e->type) {
    case Wsi::Key: {
        const auto *k = static_cast<const Wsi::KeyEvent *>(e);
        return k->keyType == QEvent::KeyPress && !isModifierKey(k->key) ? 1 : 0;
    }
    case Wsi::Mouse: {
        const QEvent::Type t = static_cast<const Wsi::MouseEvent *>(e)->buttonType;
        return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick ? 1 : 0;
    }
    case Wsi::Touch:
        return static_cast<const Wsi::TouchEvent *>(e)->touchType == QEvent::TouchBegin ? 1 : 0;
    case Wsi::Close:
        return 1;
    default:
        return 0;
    }
}

int actionsIn(const Held &h)
{
    if (const auto *e = std::get_if<std::unique_ptr<Event>>(&h))
        return actionsIn(e->get());
    return std::get<Action>(h).usersAsk ? 1 : 0;
}

bool isTimedInput(const Event *e)
{
    return e->type == Wsi::Key || e->type == Wsi::Mouse || e->type == Wsi::Wheel || e->type == Wsi::Touch;
}

// The window system's clock, as its input events carry it, now: the X
// server's time (a round trip: every event the server made before it is
// already on its way to us). Elsewhere unknown.
bool windowSystemTime(unsigned long *time)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!native || !screen)
        return false;
    *time = static_cast<quint32>(reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen)));
    return *time != 0;
}

} // namespace

struct BoxShows::Fence
{
    bool timed = false;
    unsigned long time = 0;
    int dropped = 0;
    std::function<void(int)> told;

    // Given at or before the box was made, on the X server's 32-bit clock.
    bool givenBefore(const Event *e) const
    {
        if (!timed || !isTimedInput(e))
            return false;
        const unsigned long t = static_cast<const Wsi::UserEvent *>(e)->timestamp;
        return t != 0 && qint32(quint32(t) - quint32(time)) <= 0;
    }
};

namespace {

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
        for (BoxShows::Fence *fence : fences)
            if (fence->givenBefore(e)) {
                if (const int n = actionsIn(e)) {
                    fence->dropped += n;
                    if (fence->told)
                        fence->told(fence->dropped);
                }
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
            if (auto *action = std::get_if<Action>(&*it)) {
                std::function<void()> run = std::move(action->run);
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
            // command answered at once. (A box the program shows drops what
            // is held when it shows: BoxShows.)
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

    // Drops everything held: the count of the user's actions among it. The
    // pointer's crossings are handed on, as they ask for nothing.
    int dropHeld()
    {
        int n = 0;
        std::deque<Held> dropped;
        dropped.swap(held);
        for (Held &h : dropped) {
            n += actionsIn(h);
            if (auto *e = std::get_if<std::unique_ptr<Event>>(&h))
                if (((*e)->type == Wsi::Enter || (*e)->type == Wsi::Leave) && windowOf(e->get()))
                    deliver(e->get());
        }
        return n;
    }

    std::vector<BoxShows::Fence *> fences;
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

void act(std::function<void()> action, Asker asker)
{
    Holder *h = holder();
    // What handling a key or a click does runs at once: it is the user's
    // input being handled, in its turn.
    if (!h || !h->busy() || (h->dispatching > 0 && h->waiting == 0)) {
        action();
        return;
    }
    h->held.emplace_back(Action{std::move(action), asker == Asker::User});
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

BoxShows::BoxShows(std::function<void(int)> dropped)
{
    Holder *h = holder();
    if (!h || (h->held.empty() && h->waiting == 0))
        return;
    m_fence = std::make_unique<Fence>();
    m_fence->told = std::move(dropped);
    m_fence->timed = windowSystemTime(&m_fence->time);
    m_fence->dropped = h->dropHeld();
    h->fences.push_back(m_fence.get());
    if (m_fence->dropped > 0 && m_fence->told)
        m_fence->told(m_fence->dropped);
}

BoxShows::~BoxShows()
{
    if (m_fence)
        if (Holder *h = holder())
            std::erase(h->fences, m_fence.get());
}

} // namespace InputOrder
