#include "waiting.h"
#include "nativewindow.h"
#include "store/commandwait.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace Waiting {

namespace {

int &depth()
{
    static int d = 0;
    return d;
}

// The box that says the program still waits, with the way out.
class WaitBox : public QDialog
{
public:
    WaitBox(CommandWait::Pending &pending, QWidget *owner) : QDialog(owner), m_pending(pending)
    {
        setObjectName(QStringLiteral("waitBox"));
        setWindowModality(Qt::ApplicationModal);
        NativeWindow::setText(this, QCoreApplication::applicationName(), false);
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("waitText"));
        m_stop = new QPushButton(QStringLiteral("&Stop waiting"), this);
        m_stop->setObjectName(QStringLiteral("stopWaiting"));
        m_stop->setAutoDefault(true);
        m_stop->setDefault(true);
        connect(m_stop, &QPushButton::clicked, this, &WaitBox::reject);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(m_stop);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(m_text);
        layout->addLayout(buttons);
        setAccessibleName(QStringLiteral("Waiting for the database"));
        showState();
    }

    // Escape, the window's close button and "Stop waiting" all stop.
    void reject() override
    {
        if (m_pending.stopRequested())
            return;
        m_pending.stop();
        m_stop->setEnabled(false);
        showState();
    }

    void showState()
    {
        const qint64 seconds = m_pending.elapsed() / 1000;
        const QString text = m_pending.stopRequested()
            ? QStringLiteral("Stopping: waiting for the database to answer (%1 s)").arg(seconds)
            : QStringLiteral("Still waiting for the database (%1 s).\nStop waiting to cancel the command; "
                             "you are told what became of it.").arg(seconds);
        if (m_text->text() != text)
            m_text->setText(text);
    }

private:
    CommandWait::Pending &m_pending;
    QLabel *m_text;
    QPushButton *m_stop;
};

// Holds back the requests to close a window (the window manager's close
// button, Alt+F4) while a command is under way: the window and what it
// owns are in use. They are made again once the wait is over.
class CloseLater : public QObject
{
public:
    CloseLater() { qApp->installEventFilter(this); }
    ~CloseLater() override
    {
        qApp->removeEventFilter(this);
        for (const QPointer<QWidget> &w : std::as_const(m_asked))
            if (w)
                QTimer::singleShot(0, w.data(), &QWidget::close);
    }
    QWidget *allowed = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !watched->isWidgetType() || watched == allowed)
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow())
            return false;
        if (!m_asked.contains(w))
            m_asked.append(w);
        event->ignore();
        return true;
    }

private:
    QList<QPointer<QWidget>> m_asked;
};

// Runs events as `flags` say until `until` holds, looking every 10 ms.
void runUntil(QEventLoop::ProcessEventsFlags flags, const std::function<bool()> &until)
{
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (until())
            loop.quit();
    });
    tick.start();
    if (!until())
        loop.exec(flags);
}

} // namespace

void wait(CommandWait::Pending &pending)
{
    // Most commands answer at once: for them no event is handled at all.
    if (pending.waitFor(40))
        return;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread() || depth() > 0) {
        pending.waitFor(-1);
        return;
    }
    ++depth();
    CloseLater closeLater;
    bool cursor = false;
    // Input waits (it is handled, in order, once the command is done);
    // painting and the window system's other events go on.
    runUntil(QEventLoop::ExcludeUserInputEvents, [&] {
        if (!cursor && pending.elapsed() >= cursorAfterMs) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            cursor = true;
        }
        return pending.finished() || pending.elapsed() >= boxAfterMs;
    });
    if (!pending.finished()) {
        // The box is modal: input reaches it and nothing else.
        WaitBox box(pending, QApplication::activeWindow());
        closeLater.allowed = &box;
        box.show();
        runUntil(QEventLoop::AllEvents, [&] {
            box.showState();
            return pending.finished();
        });
        box.hide();
    }
    if (cursor)
        QGuiApplication::restoreOverrideCursor();
    --depth();
}

} // namespace Waiting
