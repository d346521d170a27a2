#include "application.h"
#include "modules.h"
#include "store/commandwait.h"
#include "store/errors.h"
#include "ui/boxes.h"
#include "ui/guard.h"
#include "ui/inputorder.h"
#include "ui/nativewindow.h"
#include "ui/waiting.h"

#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QWidget>


TApplication *Application = nullptr;

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    Application = this;
    m_title = titleFromFileName(applicationFilePath().isEmpty() ? QString::fromLocal8Bit(argv[0])
                                                                 : applicationFilePath());
    setApplicationName(m_title);
    setWindowIcon(QIcon(QStringLiteral(":/MAINICON.xpm")));
    setQuitOnLastWindowClosed(true);
    // Errors that reach the window's boundary are shown by the error display.
    Guard::setReporter([this](const std::exception &e) { showException(e); });
    // A database that takes its time: the user's input kept in order, the
    // wait cursor, a window that keeps painting, a way out; what a server
    // said of a stored change with a reservation is shown once the user's
    // action is over.
    InputOrder::install();
    CommandWait::setWaiter(&Waiting::wait);
    Guard::setNoteReporter([this](const QString &text) { showNote(text); });
}

TApplication::~TApplication()
{
    // The reporters hold this object's address, so they must be emptied before it goes; database
    // waits block plainly from here on.
    CommandWait::setWaiter({});
    InputOrder::uninstall();
    Guard::setNoteReporter({});
    Guard::setReporter({});
    Application = nullptr;
}

QString TApplication::titleFromFileName(const QString &programFile)
{
    QString name = QFileInfo(programFile).fileName();
    // The first dot counts, not the last: "/opt/GROUPS.v2.bin" gives "GROUPS", then "Groups"
    // below. A name that starts with a dot leaves an empty title.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString TApplication::displayText(const QString &message)
{
    // Compares character codes, and "." is 46: "Done" becomes "Done." and "Done?" becomes
    // "Done?.", while "Done!" and "Done)" stay as they are.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

bool TApplication::createForm(const std::function<QWidget *()> &create)
{
    try {
        // When this throws, nothing is assigned and m_mainForm stays null.
        m_mainForm = create();
        return true;
    } catch (const Exception &e) {
        lastChance(e);
    } catch (const std::exception &e) {
        // Wrapped because the report needs the class name and address that an Exception carries.
        lastChance(Exception(QString::fromLocal8Bit(e.what())));
    }
    return false;
}

TApplication::ShowCommand TApplication::startupShowCommand()
{
    // The window system's word first (Windows: start /max), then ours.
    switch (NativeWindow::startupShow()) {
    case NativeWindow::Show::Maximized:
        return ShowMaximized;
    case NativeWindow::Show::Minimized:
        return ShowMinimized;
    case NativeWindow::Show::Normal:
        return ShowNormal;
    case NativeWindow::Show::Unsaid:
        break;
    }
    const QString value = qEnvironmentVariable("GROUPS_SHOW_COMMAND").trimmed().toLower();
    if (value == QLatin1String("maximized"))
        return ShowMaximized;
    if (value == QLatin1String("minimized"))
        return ShowMinimized;
    return ShowNormal;
}

void TApplication::showMainForm()
{
    // The taskbar entry carries the application title.
    m_mainForm->setWindowIconText(m_title);
    NativeWindow::setText(m_mainForm, m_title, true);
    switch (startupShowCommand()) {
    case ShowMaximized:
        m_mainForm->showMaximized();
        break;
    case ShowMinimized:
        // Counts only when set before the window is shown.
        m_mainForm->setAttribute(Qt::WA_ShowWithoutActivating);
        m_mainForm->showMinimized();
        break;
    case ShowNormal:
        m_mainForm->show();
        break;
    }
}

int TApplication::run()
{
    if (!m_mainForm)
        return 0;
    showMainForm();
    return exec();
}

void TApplication::showException(const Exception &e)
{
    // The cast picks the other overload; without it this one would call itself without end.
    showException(static_cast<const std::exception &>(e));
}

void TApplication::showException(const std::exception &e)
{
    const auto *ours = dynamic_cast<const Exception *>(&e);
    const QString message = ours ? ours->message() : QString::fromLocal8Bit(e.what());
    showBox(QMessageBox::Critical, message);
}

void TApplication::showNote(const QString &text)
{
    showBox(QMessageBox::Warning, text);
}

void TApplication::showBox(QMessageBox::Icon icon, const QString &text)
{
    QWidget *owner = m_mainForm && m_mainForm->isVisible() ? m_mainForm.data() : nullptr;
    QMessageBox box(icon, m_title, displayText(text), QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    NativeWindow::setText(&box, m_title, false); // the caption is the title, even an empty one
    Boxes::ask(box);
}

QString TApplication::lastChanceText(const Exception &e)
{
    QString module = QStringLiteral("?");
    quintptr offset = quintptr(e.address());
    QString file;
    quintptr base = 0;
    if (Modules::find(e.address(), &file, &base)) {
        module = QFileInfo(file).fileName();
        offset = quintptr(e.address()) - base;
    }
    const QString message = e.message();
    const bool dot = !message.isEmpty() && !message.endsWith(QLatin1Char('.'));
    return QStringLiteral("Exception %1 in module %2 at %3.\r\n%4%5\r\n")
        .arg(QString::fromLatin1(e.className()), module,
             QStringLiteral("%1").arg(quint32(offset), 8, 16, QLatin1Char('0')).toUpper(),
             message, dot ? QStringLiteral(".") : QString());
}

void TApplication::lastChance(const Exception &e)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), lastChanceText(e),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    // Last line of defence: our handlers catch their own errors, but nothing
    // may end the message loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        showException(e);
    }
    // Reports the event as handled after an error.
    return true;
}
