// The performance table: for each table size, the floor (a bare sqlite3 step
// loop reading every column), our own open, Show data, Add and Delete, grid
// keys, memory, and the launch of the real program to a painted grid, each
// with its ratio to the floor measured in the same run.

#include "app/application.h"
#include "benchdb.h"
#include "description.h"
#include "store/connection.h"
#include "store/query.h"
#include "ui/Unit1.h"
#include "ui/dbgrid.h"

#include <QDir>
#include <QElapsedTimer>
#include <QAccessible>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTextStream>

#include "xlaunch.h"

#include <algorithm>
#include <cstdio>
#include <signal.h>
#include <sqlite3.h>

namespace {

// Printed by answerHelp before TApplication exists. The defaults, the 100 rows and the 200,000
// rows named in the text are written out by hand, so they have to follow sizes, rounds, smallRows
// and repeats in main.
const char usage[] =
    "usage: groups-bench [--rows N,N,...] [--rounds R]\n"
    "  Makes a database of N rows with groups-initdb for each N (default\n"
    "  10000,100000,1000000) and prints, per size, medians of R rounds\n"
    "  (default 3): the floor (a bare sqlite3 step loop, in process and as a\n"
    "  process of its own), opening the list, Show data, Add, Delete, grid\n"
    "  keys, memory, and the real program's launch to a painted grid (under\n"
    "  the X server named by DISPLAY; skipped without one), then its peak\n"
    "  memory again after Add and Show data once each, and after five times\n"
    "  each. Ratios are\n"
    "  to the floor of the same run. The cost of a row subtracts what opening\n"
    "  a table of 100 rows costs (more than the grid shows), from our open and\n"
    "  from the floor alike; reads\n"
    "  of fewer than 200,000 rows are repeated within a round.\n"
    "  Each size starts with one launch of the floor process and of the\n"
    "  program that is not counted, so that both start from warm caches;\n"
    "  the rounds then take turns at which goes first.\n"
    "  tools/bench.sh starts an X server and runs it.\n";

// Takes its own copy because sorting reorders it. With an even count it gives the upper of the two
// middle values: 1, 2, 3, 4 gives v[2] = 3. An empty list gives 0, which is what the launch
// figures hold when there is no display.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The values the table holds: text bytes and eight bytes a number.
double payloadBytes(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    // The casts to BLOB make length() count bytes instead of characters. count(column) skips
    // nulls, so a null number adds nothing. coalesce keeps a column that is null in every row from
    // turning the whole sum into null. A row with a three-byte name, no time, no remark and three
    // numbers counts 3 + 24 = 27 bytes.
    sqlite3_prepare_v2(db,
                       "SELECT sum(length(CAST(GroupName AS BLOB))) + sum(coalesce(length(CAST(CreateTime AS BLOB)), 0))"
                       " + sum(coalesce(length(CAST(Remark AS BLOB)), 0)) + 8 * (count(ID) + count(UserID) + count(State))"
                       " FROM Groups",
                       -1, &st, nullptr);
    double bytes = 0;
    if (sqlite3_step(st) == SQLITE_ROW)
        bytes = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return bytes;
}

// Opens a connection of its own for each call, so the count includes what another process has
// committed. Gives -1 when no count could be read. main calls it before and after a launch to see
// whether the commands reached the table.
long long countRows(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Groups", -1, &st, nullptr);
    long long n = -1;
    if (sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// The events are processed while the clock still runs, so repaints and other work that f only
// posted are part of its time.
double seconds(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    QCoreApplication::processEvents();
    return t.nsecsElapsed() / 1e9;
}

// sendEvent delivers straight to the widget and returns once it has been handled, so focus does
// not matter and the event can live on the stack. No key release follows.
void key(QWidget *w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, k, m);
    QCoreApplication::sendEvent(w, &press);
}

// The grid's keys, in the order they are pressed: Insert adds a row that
// Escape takes away again.
const struct
{
    // The label printed for the key. An entry's index in this table is also its index in keyTimes,
    // so the printed names and times stay paired.
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
} gridKeys[] = {
    {"Ctrl+End", Qt::Key_End, Qt::ControlModifier}, {"Up", Qt::Key_Up, {}}, {"PgUp", Qt::Key_PageUp, {}},
    {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier}, {"Down", Qt::Key_Down, {}}, {"PgDn", Qt::Key_PageDown, {}},
    {"Insert", Qt::Key_Insert, {}}, {"Escape", Qt::Key_Escape, {}},
};

} // namespace

int main(int argc, char *argv[])
{
    // Helper modes for the launch figures.
    if (argc == 3 && qstrcmp(argv[1], "--floor") == 0) {
        // No application object is made on this path, so the process's time is little more than
        // its start and the loop itself.
        stepLoop(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    // Stands before the platform is set to offscreen below, because this window has to appear on
    // the X server for launch() to find it.
    if (argc == 2 && qstrcmp(argv[1], "--empty-window") == 0) {
        QApplication app(argc, argv);
        QWidget w;
        // launch() looks for this exact title and passes over windows less than 200 pixels wide,
        // so title and size belong to the agreement between the two.
        w.setWindowTitle(QStringLiteral("empty"));
        w.resize(870, 500);
        w.show();
        // Runs until launch() kills the process; the window does nothing to close itself.
        return app.exec();
    }
    answerHelp(argc, argv, usage);

    const bool haveDisplay = qEnvironmentVariableIsSet("DISPLAY");
    // Must come before TApplication, which chooses its platform when constructed. It applies to
    // the forms timed inside this process; launch() removes the variable again for the programs it
    // starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QStringList sizes = QStringList{QStringLiteral("10000"), QStringLiteral("100000"), QStringLiteral("1000000")};
    int rounds = 3;
    const QStringList args = app.arguments();
    // Stops one short of the last argument because i + 1 is read as the value. An option given
    // last, without a value, is therefore ignored and its default stays. A round count that is no
    // number reads as 0 and is raised to 1.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows"))
            sizes = args[i + 1].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
    }
    // The benchmark starts itself again for the --floor and --empty-window modes handled at the
    // top of main.
    const QString self = QCoreApplication::applicationFilePath();
    const QString initdb = QStringLiteral(GROUPS_INITDB);
    const QString program = QStringLiteral(GROUPS_BENCH_PROGRAM);
    // The real program is launched without arguments, so nothing here tells it this path. The row
    // count that checks the commands is taken from this file and means something only if the
    // program opens the same one.
    const QString path = QStringLiteral(GROUPS_BENCH_DATABASE);
    QDir().mkpath(QFileInfo(path).path());
    QTextStream out(stdout);
    // A table that fills the grid: what opening costs besides its rows,
    // painting a full grid included.
    const long long smallRows = 100;
    const QString smallPath = QFileInfo(path).path() + QStringLiteral("/small.mdb");
    QFile::remove(smallPath);
    // execute gives a negative number when the tool cannot be started or crashes and its exit code
    // otherwise, so comparing with 0 covers each of these.
    if (QProcess::execute(initdb, {QStringLiteral("--rows"), QString::number(smallRows), smallPath}) != 0) {
        out << "groups-initdb failed for " << smallRows << " rows\n";
        return 1;
    }
    settle(smallPath);
    // The window has shown and painted before the list is opened again: the
    // time is the list's, not the window's first paint.
    auto openTime = [](TForm1 *form) {
        // Work still pending is finished and the list closed before the clock starts, so only the
        // open and the events it causes are timed.
        QCoreApplication::processEvents();
        form->ListQR->close();
        return seconds([&] { form->ListQR->open(); });
    };

    // An empty Qt window, for what the program costs beyond its rows.
    Launch empty;
    if (haveDisplay) {
        launch(self, {QStringLiteral("--empty-window")}, false); // warm-up, not counted
        empty = launch(self, {QStringLiteral("--empty-window")}, false);
    }

    out << "rows        floor  open           a row's open   Show data      Add            Delete    launch         "
           "keys(max)  peak MB               bytes/row (payload), ratio  after 10k edits + Show data / fresh open\n";
    for (const QString &size : std::as_const(sizes)) {
        const long long rows = size.toLongLong();
        QFile::remove(path);
        if (QProcess::execute(initdb, {QStringLiteral("--rows"), size, path}) != 0) {
            out << "groups-initdb failed for " << size << " rows\n";
            return 1;
        }
        settle(path);
        // Taken before the rounds, which add, delete and edit rows in this same file.
        const double payload = payloadBytes(path);
        // Each round puts one value into each of these, and the table prints their medians. The
        // last two are filled only with a display.
        std::vector<double> floor, open, floorSmall, openSmall, show, add, del, floorProcess, launchTime;
        std::vector<std::vector<double>> keyTimes(std::size(gridKeys));
        std::vector<double> cellLookup;
        long peak = 0, peakAfterFirstCommands = 0, peakAfterCommands = 0;
        const int commands = 5;
        bool commandsRan = false;
        std::size_t snapshotBytes = 0, afterEdits = 0, fresh = 0;
        // execute waits for the child to end, so this covers starting the process, reading the
        // table and exiting, to be set against a launch of the real program.
        auto floorProcessTime = [&] {
            return seconds([&] { QProcess::execute(self, {QStringLiteral("--floor"), path}); });
        };
        if (haveDisplay) { // warm-up, not counted
            floorProcessTime();
            launch(program, {}, true);
        }
        // Short reads are repeated within a round, so that a row's cost at
        // small sizes is not lost in the noise of a few milliseconds.
        const int repeats = int(std::clamp(200000 / rows, 1LL, 20LL));
        // Reduces n calls to their median, so a round counts once in the final median however
        // often it repeated the read.
        auto repeated = [](int n, const std::function<double()> &f) {
            std::vector<double> v;
            for (int i = 0; i < n; ++i)
                v.push_back(f());
            return median(v);
        };
        for (int r = 0; r < rounds; ++r) {
            {
                TForm1 *small = TForm1::create(descriptionFor(smallPath));
                small->show();
                floorSmall.push_back(repeated(20, [&] { return stepLoop(smallPath); }));
                openSmall.push_back(repeated(20, [&] { return openTime(small); }));
                delete small;
                // The global is cleared with the form, so that nothing reaches the deleted object
                // through it before the next one is created.
                Form1 = nullptr;
            }
            // The floor is read right before the open in each round, so a change in the machine's
            // speed during the run touches both sides of the ratio.
            floor.push_back(repeated(repeats, [&] { return stepLoop(path); }));
            TForm1 *form = TForm1::create(descriptionFor(path));
            form->show();
            TADOQuery *list = form->ListQR;
            open.push_back(repeated(repeats, [&] { return openTime(form); }));
            // Read before the commands below change the list, so it is the memory of the rows as
            // opened.
            snapshotBytes = list->memoryUse();
            show.push_back(seconds([&] { form->Button3->Click(); }));
            // The name that Add stores is filled in outside the timing.
            form->edtGroupName->setText(QStringLiteral("bench"));
            add.push_back(seconds([&] { form->Button1->Click(); }));
            del.push_back(seconds([&] { form->Button2->Click(); }));
            // Each key five times a round; a key's figure is its median over
            // all rounds. Insert comes a page below the first row, where a
            // row's insertion shifts nearly the whole list.
            TDBGrid *grid = form->DBGrid1;
            // One pass presses the whole sequence, so each Insert is undone by the Escape after
            // it. Pressing one key five times before moving on would break that pairing.
            for (int repeat = 0; repeat < 5; ++repeat) {
                for (std::size_t i = 0; i < std::size(gridKeys); ++i)
                    keyTimes[i].push_back(seconds([&] { key(grid, gridKeys[i].key, gridKeys[i].modifiers); }));
            }
            // What a screen reader asks of the table: a cell of the last row
            // and its text.
            if (QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(grid)->tableInterface()) {
                for (int repeat = 0; repeat < 5; ++repeat)
                    cellLookup.push_back(seconds([&] {
                        // Rows and columns count from 0, so this is the second column of the last
                        // row. Both finding the cell and fetching its text are timed.
                        if (QAccessibleInterface *c = table->cellAt(table->rowCount() - 1, 1))
                            c->text(QAccessible::Name);
                    }));
            }
            // Done in the first round only, as it rewrites the remarks of up to 10,000 rows in the
            // file.
            if (r == 0) {
                // Text replaced by edits must not stay once the list is read again.
                const int fieldNo = list->fieldByName(QStringLiteral("Remark"))->fieldNo();
                for (int i = 0; i < 10000 && i < list->recordCount(); ++i) {
                    list->edit();
                    list->setFieldValue(fieldNo, QStringLiteral("edited remark %1").arg(i));
                    list->post();
                    list->next();
                }
                // Show data reads the list again. If text replaced by the edits were still held,
                // afterEdits would come out larger than fresh, which is measured on the same rows
                // after a close and open.
                form->Button3->Click();
                afterEdits = list->memoryUse();
                list->close(); // what a fresh open of the same rows takes
                list->open();
                fresh = list->memoryUse();
            }
            // The form goes before the launches, so this process's own list is not open on the
            // file while the real program works on it.
            delete form;
            Form1 = nullptr;
            if (haveDisplay) {
                // Even rounds time the floor process before the program, odd rounds after it, so
                // neither always gains from running second.
                if (r % 2 == 0)
                    floorProcess.push_back(floorProcessTime());
                const long long before = countRows(path);
                // Only the first round sends commands; later launches pass 0 and just measure the
                // start.
                const Launch l = launch(program, {}, true, r == 0 ? commands : 0);
                launchTime.push_back(l.seconds);
                peak = std::max(peak, l.peakKb);
                if (r == 0) {
                    // Both signs are needed: launch() fills the figure only if every simulated key
                    // press was sent, and each of the five Adds must have stored one row, as from
                    // 1,000,000 to 1,000,005. The count before is taken just ahead of the launch
                    // because the forms above change the table too.
                    commandsRan = l.peakAfterCommandsKb > 0 && countRows(path) == before + commands;
                    peakAfterFirstCommands = l.peakAfterFirstCommandsKb;
                    peakAfterCommands = l.peakAfterCommandsKb;
                }
                if (r % 2 == 1)
                    floorProcess.push_back(floorProcessTime());
            }
        }
        // Without a display fp is 0, so it may serve as a divisor only where haveDisplay is true.
        const double f = median(floor), fp = median(floorProcess);
        // The cost of a row beyond what opening the small table costs.
        const double rowFloor = (f - median(floorSmall)) / double(rows - smallRows);
        // The largest of the keys' medians, not the slowest single press, so one stray delay does
        // not decide the figure.
        double slowestKey = 0;
        for (const std::vector<double> &times : keyTimes)
            slowestKey = std::max(slowestKey, median(times));
        const double rowOpen = (median(open) - median(openSmall)) / double(rows - smallRows);
        // 0.3 s against a base of 0.2 s gives "0.300s 1.50x", padded to 15 characters. Longer text
        // is not cut and pushes the later columns along.
        auto cell = [&](double s, double base) {
            return QStringLiteral("%1s %2x").arg(s, 0, 'f', 3).arg(s / base, 0, 'f', 2).leftJustified(15);
        };
        // The order and padding here follow the heading printed before the loop; a change to one
        // needs the other. Delete and the keys are in milliseconds and carry no ratio.
        out << QString::number(rows).leftJustified(12) << QString::number(f, 'f', 3) << "  "
            << cell(median(open), f)
            << QStringLiteral("%1us %2x").arg(rowOpen * 1e6, 0, 'f', 3).arg(rowOpen / rowFloor, 0, 'f', 2).leftJustified(15)
            << cell(median(show), f) << cell(median(add), f)
            << QStringLiteral("%1ms").arg(median(del) * 1000, 0, 'f', 1).leftJustified(10)
            << (haveDisplay ? cell(median(launchTime), fp) : QStringLiteral("no display"))
            << QStringLiteral("%1ms").arg(slowestKey * 1000, 0, 'f', 1).leftJustified(11)
            << (haveDisplay ? QStringLiteral("%1 (+%2 over empty)").arg(peak / 1024).arg((peak - empty.peakKb) / 1024)
                            : QStringLiteral("-")).leftJustified(22)
            << QStringLiteral("%1 (%2), %3x").arg(double(snapshotBytes) / rows, 0, 'f', 1)
                           .arg(payload / rows, 0, 'f', 1).arg(double(snapshotBytes) / payload, 0, 'f', 2).leftJustified(28)
            << QStringLiteral("%1 / %2 MB").arg(afterEdits / 1048576.0, 0, 'f', 1).arg(fresh / 1048576.0, 0, 'f', 1)
            << '\n';
        out << "            grid keys:";
        for (std::size_t i = 0; i < std::size(gridKeys); ++i)
            out << ' ' << gridKeys[i].name << ' ' << QString::number(median(keyTimes[i]) * 1000, 'f', 2) << " ms"
                << (i + 1 < std::size(gridKeys) ? "," : "\n");
        // Stays empty when the grid offers no accessible table, and the line is then left out.
        if (!cellLookup.empty())
            out << "            a cell of the last row and its text, for assistive tools: "
                << QString::number(median(cellLookup) * 1000, 'f', 3) << " ms\n";
        out << "            opening a table of " << smallRows << " rows: " << QString::number(median(openSmall) * 1000, 'f', 1)
            << " ms, the floor's " << QString::number(median(floorSmall) * 1000, 'f', 1) << " ms; a row: "
            << QString::number(rowOpen * 1e6, 'f', 3) << " us, the floor's " << QString::number(rowFloor * 1e6, 'f', 3)
            << " us\n";
        if (haveDisplay)
            out << "            peak after Add and Show data once each: "
                << (commandsRan ? QStringLiteral("%1 MB; %2 times each: %3 MB")
                                      .arg(peakAfterFirstCommands / 1024.0, 0, 'f', 1)
                                      .arg(commands)
                                      .arg(peakAfterCommands / 1024.0, 0, 'f', 1)
                                : QStringLiteral("the commands did not run"))
                << '\n';
        // The peaks are in kilobytes and the payload in bytes, hence the factor 1024. A peak of
        // 150,000 against 50,000 for the empty window, with 51,200,000 bytes of payload, gives
        // 2.00.
        if (haveDisplay)
            out << "            floor process " << QString::number(fp, 'f', 3) << " s; an empty Qt window shows in "
                << QString::number(empty.seconds, 'f', 3) << " s; whole program peak "
                << QString::number(peak / 1024.0, 'f', 1) << " MB, empty Qt window "
                << QString::number(empty.peakKb / 1024.0, 'f', 1) << " MB, payload "
                << QString::number(payload / 1048576.0, 'f', 1) << " MB: (peak - empty) / payload = "
                << QString::number((peak - empty.peakKb) * 1024.0 / payload, 'f', 2) << '\n';
        // Shows each size's figures as soon as they are ready, before the next size is built.
        out.flush();
    }
    // The early returns leave the files behind, but each is also removed before it is made, so the
    // next run starts afresh.
    QFile::remove(path);
    QFile::remove(smallPath);
    return 0;
}
