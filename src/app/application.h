#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>

class Exception;

// The process's application object: its title comes from the program
// file's name; it shows errors, runs the message loop and owns the main
// window.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    enum ShowCommand { ShowNormal, ShowMaximized, ShowMinimized };

    TApplication(int &argc, char **argv);
    ~TApplication() override;

    // The program file's name without its folder, cut before its first ".",
    // every character after the first in lower case.
    static QString titleFromFileName(const QString &programFile);
    QString title() const { return m_title; }

    // "." is added when the message is not empty and its last character
    // has a higher code than ".".
    static QString displayText(const QString &message);

    // Builds the main window through `create`; an error escaping it goes to
    // the last-chance handler and the process ends with exit code 1.
    bool createForm(const std::function<QWidget *()> &create);
    // Shows the main window as the start-up show command says, then runs
    // the message loop until it closes.
    int run();
    void showMainForm();
    QWidget *mainForm() const { return m_mainForm; }

    // The error display: a modal box with the title as caption, a stop
    // icon and one OK button.
    void showException(const Exception &e);
    void showException(const std::exception &e);
    // A note on something that succeeded with a reservation: a modal box
    // with the title as caption, a warning icon and one OK button.
    void showNote(const QString &text);
    // The last-chance report for an error that escaped building the window.
    static QString lastChanceText(const Exception &e);
    void lastChance(const Exception &e);

    // How the window first shows: as the window system was asked to show
    // it (Windows' STARTUPINFO), else as GROUPS_SHOW_COMMAND says
    // ("maximized", "minimized", anything else normal).
    static ShowCommand startupShowCommand();

    bool notify(QObject *receiver, QEvent *event) override;

private:
    // A modal box with the title as caption, `icon` and one OK button.
    void showBox(QMessageBox::Icon icon, const QString &text);

    QString m_title;
    QPointer<QWidget> m_mainForm;
};

extern TApplication *Application;
