// Opens the list over a large Groups table and compares the time with a
// bare sqlite3 step loop over the same rows, measured in the same run.
//
// usage: groups-bench-open [--rows N] [--runs K]

#include "store/connection.h"
#include "store/query.h"
#include "benchdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <sqlite3.h>

namespace {

// Needs at least one value, so there must be at least one run. An even count gives the upper of
// the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The line reads like "VmHWM: 123456 kB": dropping the six-character label and trimming leaves the
// number as the first word. It is the peak of the whole process, step loop included.
long peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    answerHelp(argc, argv, "usage: groups-bench-open [--rows N] [--runs R]\n"
                           "  Opens a list of N generated rows (default 1000000) R times (default 5) and\n"
                           "  prints the median against a bare sqlite3 step loop over the same rows.\n");
    QCoreApplication app(argc, argv);
    const long long rows = benchOption("--rows", 1000000);
    const int runs = int(benchOption("--runs", 5));
    QTextStream out(stdout);
    // Declared before the connection and the query, so it is destroyed after them and the
    // temporary folder outlasts their use of the file.
    const BenchDatabase db(rows);
    const QString &path = db.path;

    TADOConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1").arg(path));
    TADOQuery q;
    q.setObjectName(QStringLiteral("ListQR"));
    q.setConnection(&conn);
    q.SQL().add(QStringLiteral("SELECT * FROM Groups"));
    // Connecting happens here, outside the timing, so q.open() below is timed on an open
    // connection.
    conn.open();

    std::vector<double> floor, open;
    std::size_t memory = 0;
    for (int r = 0; r < runs; ++r) {
        floor.push_back(stepLoop(path));
        QElapsedTimer t;
        t.start();
        q.open();
        open.push_back(t.nsecsElapsed() / 1e9);
        // Read after the clock has stopped but before close(), while the list still holds its
        // rows.
        memory = q.memoryUse();
        q.close();
    }
    const double f = median(floor), o = median(open);
    out << "rows: " << rows << ", runs: " << runs << '\n'
        << "sqlite3 step loop (floor): " << QString::number(f, 'f', 3) << " s  1.00x\n"
        << "list open:                 " << QString::number(o, 'f', 3) << " s  "
        << QString::number(o / f, 'f', 2) << "x\n"
        << "snapshot memory: " << memory / (1024 * 1024) << " MB; peak RSS " << peakRssKb() / 1024 << " MB\n";
    return 0;
}
