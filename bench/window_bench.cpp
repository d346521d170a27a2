// Times the main window over a large Groups table: building it (which opens
// the list), showing it, a jump to the end and a Show data, against the
// list's own open measured in the same run.
//
// usage: QT_QPA_PLATFORM=offscreen groups-bench-window [--rows N]

#include "app/application.h"
#include "store/connection.h"
#include "store/query.h"
#include "benchdb.h"
#include "description.h"
#include "ui/Unit1.h"
#include "ui/dbgrid.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextStream>

int main(int argc, char *argv[])
{
    answerHelp(argc, argv, "usage: QT_QPA_PLATFORM=offscreen groups-bench-window [--rows N]\n"
                           "  Times the main window over N generated rows (default 1000000): building,\n"
                           "  showing, Ctrl+End, Show data, deletes and inserts in the middle, against\n"
                           "  the list's own open.\n");
    TApplication app(argc, argv);
    const long long rows = benchOption("--rows", 1000000);
    QTextStream out(stdout);
    const BenchDatabase db(rows);
    const QByteArray description = descriptionFor(db.path);

    QElapsedTimer t;
    t.start();
    TForm1 *form = TForm1::create(description);
    const double build = t.nsecsElapsed() / 1e9;
    t.restart();
    form->show();
    QCoreApplication::processEvents();
    const double show = t.nsecsElapsed() / 1e9;

    t.restart();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(form->DBGrid1, &end);
    QCoreApplication::processEvents();
    const double jump = t.nsecsElapsed() / 1e9;

    t.restart();
    form->Button3->Click();
    QCoreApplication::processEvents();
    const double reread = t.nsecsElapsed() / 1e9;

    // One row deleted and one inserted in the middle of the list, through
    // the grid's model, averaged over a few.
    form->ListQR->moveBy(int(rows / 2));
    const int edits = 20;
    t.restart();
    for (int i = 0; i < edits; ++i)
        form->ListQR->deleteRecord();
    QCoreApplication::processEvents();
    const double deleteRow = t.nsecsElapsed() / 1e9 / edits;
    t.restart();
    for (int i = 0; i < edits; ++i) {
        form->ListQR->insert();
        form->ListQR->fieldByName(QStringLiteral("GroupName"))->setAsString(QStringLiteral("bench"));
        form->ListQR->post();
    }
    QCoreApplication::processEvents();
    const double insertRow = t.nsecsElapsed() / 1e9 / edits;

    // Not timed: the same deletes and inserts in the middle of the list once
    // more, under Qt's model tester, which stops the program on a breach of
    // the model contract.
    {
        QAbstractItemModelTester tester(form->DBGrid1->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        form->ListQR->moveBy(-int(rows / 4));
        for (int i = 0; i < 3; ++i) {
            form->ListQR->deleteRecord();
            form->ListQR->insert();
            form->ListQR->fieldByName(QStringLiteral("GroupName"))->setAsString(QStringLiteral("checked"));
            form->ListQR->post();
            form->ListQR->insert();
            form->ListQR->cancel();
        }
        QCoreApplication::processEvents();
    }

    // The list's own open, for reference.
    form->ListQR->close();
    t.restart();
    form->ListQR->open();
    const double open = t.nsecsElapsed() / 1e9;

    auto line = [&](const char *what, double s) {
        out << what << QString::number(s, 'f', 3) << " s  " << QString::number(s / open, 'f', 2) << "x\n";
    };
    out << "rows: " << rows << '\n';
    line("list open (baseline):  ", open);
    line("build window:          ", build);
    line("show and first paint:  ", show);
    line("Ctrl+End:              ", jump);
    line("Show data:             ", reread);
    line("delete one row:        ", deleteRow);
    line("insert and post a row: ", insertRow);
    delete form;
    Form1 = nullptr;
    return 0;
}
