#pragma once

#include "app/application.h"
#include "store/errors.h"
#include "store/connection.h"
#include "store/datasource.h"
#include "store/query.h"
#include "description.h"
#include "testdb.h"
#include "ui/Unit1.h"
#include "ui/dbgrid.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// Answers every message box that opens, recording what it said.
class BoxWatcher : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
        bool waitCursor;      // the wait cursor showed over it
        int width;
    };

    explicit BoxWatcher(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_answer(answer)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }

    QList<Box> boxes;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!QApplication::activeModalWidget() && QApplication::activeWindow())
            m_lastActive = QApplication::activeWindow();
        if (!box || box == m_seen)
            return;
        // A window manager gives the activation back to the window that had
        // it once a box has closed; the offscreen platform does not.
        QObject::connect(box, &QDialog::finished, box, [w = m_lastActive] {
            if (w)
                w->activateWindow();
        });
        m_seen = box;
        QStringList buttons;
        for (QAbstractButton *b : box->buttons())
            buttons << b->text().remove(QLatin1Char('&'));
        const QCursor *cursor = QGuiApplication::overrideCursor();
        boxes.append({box->windowTitle(), box->text(), box->icon(), buttons,
                      cursor && cursor->shape() == Qt::WaitCursor, box->width()});
        QAbstractButton *button = box->button(m_answer);
        if (!button)
            button = box->buttons().value(0);
        button->click();
    }

    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
    QPointer<QMessageBox> m_seen;
    QPointer<QWidget> m_lastActive = QApplication::activeWindow();
};

// A main window built from the stored description over a fresh test database.
struct FormFixture
{
    explicit FormFixture(long long rows = 5) : db(rows)
    {
        form = TForm1::create(descriptionWith(db.connectionString()));
        // Every change the grid's model makes is checked against Qt's
        // model contract as it happens; a breach stops the test.
        new QAbstractItemModelTester(form->DBGrid1->model(), QAbstractItemModelTester::FailureReportingMode::Fatal,
                                     form);
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form))
            qWarning("window did not become active");
    }
    ~FormFixture()
    {
        delete form;
        Form1 = nullptr;
    }
    TADOQuery *list() const { return form->ListQR; }
    TDBGrid *grid() const { return form->DBGrid1; }

    TestDb db;
    TForm1 *form = nullptr;
};
