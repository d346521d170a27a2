#include "waiting.h"
#include "inputorder.h"
#include "nativewindow.h"
#include "store/commandjob.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace Waiting {

namespace {

int &depth()
{
    static int d = 0;
    return d;
}

// The wait cursor stays from one command to the next while input held
// meanwhile is handled, and goes once the window is idle again.
bool &cursorShown()
{
    static bool shown = false;
    return shown;
}

void restoreCursorWhenIdle()
{
    QTimer::singleShot(50, qApp, [] {
        if (!cursorShown() || depth() > 0)
            return;
        if (InputOrder::pending() > 0) {
            restoreCursorWhenIdle();
            return;
        }
        cursorShown() = false;
        QGuiApplication::restoreOverrideCursor();
    });
}

// The box that says the program waits, or works, with the way out. It
// never takes the focus: keys typed meanwhile are the user's input for the
// window and are handled after the command. A screen reader, which follows
// the focus, hears of it as an alert: shown, an alert is read out.
class WaitBox : public QWidget
{
public:
    static QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
    {
        if (className == QLatin1String("QWidget") && object->objectName() == QLatin1String("waitBox"))
            return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
        return nullptr;
    }

    WaitBox(CommandJob &job, QWidget *owner)
        : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                             | Qt::WindowDoesNotAcceptFocus),
          m_job(job)
    {
        static const bool asAlert = (QAccessible::installFactory(&WaitBox::accessibleFor), true);
        Q_UNUSED(asAlert);
        setObjectName(QStringLiteral("waitBox"));
        // A screen reader that is running made this widget's interface as it
        // was built, before it had its name: made again, as the alert.
        if (QAccessible::isActive())
            if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(this);
                made && made->role() != QAccessible::AlertMessage)
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowModality(Qt::NonModal);
        setWindowTitle(QCoreApplication::applicationName());
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("waitText"));
        m_stop = new QPushButton(QCoreApplication::translate("WaitBox", "Stop (Ctrl+Break)"), this);
        m_stop->setObjectName(QStringLiteral("stopWaiting"));
        m_stop->setFocusPolicy(Qt::NoFocus);
        m_stop->setAutoDefault(false);
        connect(m_stop, &QPushButton::clicked, this, [this] { stop(); });
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(m_stop);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(m_text);
        layout->addLayout(buttons);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        setAccessibleName(QCoreApplication::translate("WaitBox", "Waiting for the database"));
        showState();
    }

    void present()
    {
        // A box of one size, that the window manager offers to move and to
        // close (which stops), nothing else.
        layout()->activate();
        setFixedSize(sizeHint());
        NativeWindow::offerMoveAndCloseOnly(this);
        show();
        NativeWindow::setText(this, QCoreApplication::applicationName(), false);
        if (QWidget *owner = parentWidget())
            move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }

    void stop()
    {
        if (m_job.stopRequested())
            return;
        m_job.stop();
        m_stop->setEnabled(false);
        showState();
    }

    void showState()
    {
        const qint64 seconds = m_job.elapsed() / 1000;
        const qint64 rows = m_job.rowsRead();
        QString text;
        if (m_job.stopRequested())
            text = QCoreApplication::translate("WaitBox", "Stopping: waiting for the database to answer (%1 s).")
                       .arg(seconds);
        else if (rows > 0)
            text = QCoreApplication::translate("WaitBox", "Reading rows: %L1 so far (%2 s).\n"
                                                          "Stop cancels the reading and leaves the list empty.")
                       .arg(rows)
                       .arg(seconds);
        else
            text = QCoreApplication::translate("WaitBox", "Waiting for the database to answer (%1 s).\n"
                                                          "Stop cancels the command; a message then says whether "
                                                          "it was carried out.")
                       .arg(seconds);
        if (m_text->text() != text) {
            m_text->setText(text);
            m_text->setAccessibleName(text);
        }
    }

protected:
    // The box's close button stops, as Stop does.
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        stop();
    }

private:
    CommandJob &m_job;
    QLabel *m_text;
    QPushButton *m_stop;
};

} // namespace

void endWaitCursor()
{
    if (!cursorShown())
        return;
    cursorShown() = false;
    QGuiApplication::restoreOverrideCursor();
}

void wait(CommandJob &job)
{
    // Most commands answer at once: for them no event is handled at all.
    if (job.waitFor(40))
        return;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread() || depth() > 0) {
        job.waitFor(-1);
        return;
    }
    ++depth();
    InputOrder::commandStarts();
    std::unique_ptr<WaitBox> box;
    QEventLoop loop;
    QTimer tick;
    const auto done = qScopeGuard([&] {
        job.setWake({});
        InputOrder::setStopKeyAction({});
        InputOrder::setPassingWindow(nullptr);
        box.reset();
        InputOrder::commandEnds();
        --depth();
        if (cursorShown())
            restoreCursorWhenIdle();
    });
    InputOrder::setStopKeyAction([&] {
        if (box)
            box->stop();
        else
            job.stop();
    });
    job.setWake([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });

    // A command that reads rows is working, not waiting: its box comes later.
    const auto update = [&] {
        if (job.finished())
            return;
        const qint64 elapsed = job.elapsed();
        if (!cursorShown() && elapsed >= cursorAfterMs) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            cursorShown() = true;
        }
        if (!box && elapsed >= (job.rowsRead() > 0 ? progressAfterMs : boxAfterMs)) {
            box = std::make_unique<WaitBox>(job, QApplication::activeWindow());
            box->present();
            InputOrder::setPassingWindow(box->windowHandle());
        }
        if (box)
            box->showState();
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, update);
    tick.start(50);
    update();
    if (!job.finished())
        loop.exec();
}

} // namespace Waiting
