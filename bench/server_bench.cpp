// Reads Groups from a PostgreSQL server into a list and compares the time
// with psql printing the same rows to /dev/null, on the same server in the
// same run.
//
// usage: groups-bench-server [--rows 10000,100000,1000000] [--rounds R]
// The server is the libpq connection string in GROUPS_TEST_PG
// (tools/bench.sh server starts a throwaway one).

#include "store/connection.h"
#include "store/errors.h"
#include "store/query.h"
#include "store/engine.h"
#include "benchdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>
#include <algorithm>
#include <libpq-fe.h>
#include <unistd.h>

namespace {

// Needs at least one value, so at least one round. An even count gives the upper of the two middle
// values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each call makes a connection of its own and ends the program on failure, a failed connection
// included. Only PGRES_COMMAND_OK passes, so it suits statements that return no rows; a SELECT
// would count as a failure.
void serverExec(const QString &conninfo, const QString &sql)
{
    PGconn *c = PQconnectdb(conninfo.toUtf8().constData());
    // Keeps notices, such as the one DROP SCHEMA CASCADE gives about dependent objects, out of the
    // benchmark's output.
    PQclear(PQexec(c, "SET client_min_messages = warning"));
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        qFatal("%s: %s", qPrintable(sql), PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
}

// Covers starting psql, connecting, and formatting every row, with the output discarded. -X skips
// the user's start-up file, whose settings could change the work done. The quotes keep the capital
// in the table's name.
double timePsql(const QString &conninfo)
{
    QProcess psql;
    psql.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), conninfo, QStringLiteral("-c"),
                                        QStringLiteral("select * from \"Groups\"")});
    // Waits up to ten minutes, as the default of 30 seconds could end a slow read of a large
    // table.
    if (!psql.waitForFinished(600000) || psql.exitCode() != 0)
        qFatal("psql failed: %s", psql.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e9;
}

double timeOurs(const QString &conninfo, long long rows)
{
    TADOConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=PostgreSQL;Data Source=%1").arg(conninfo));
    TADOQuery q;
    q.setObjectName(QStringLiteral("ListQR"));
    q.setConnection(&conn);
    q.SQL().add(QStringLiteral("SELECT * FROM Groups"));
    QElapsedTimer t;
    t.start();
    q.open(); // connecting included, as psql's time includes it
    const double s = t.nsecsElapsed() / 1e9;
    // Checked after the clock has stopped. A list with too few rows ends the program instead of
    // being reported as a fast read.
    if (q.recordCount() != rows)
        qFatal("read %d rows of %lld", q.recordCount(), rows);
    return s;
}

// Qt's own driver reading every value, for reference.
double timeQtDriver(const QString &conninfo)
{
    QElapsedTimer t;
    t.start();
    long long sink = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("reference"));
        db.setConnectOptions(conninfo);
        if (!db.open())
            qFatal("Qt's driver cannot connect");
        QSqlQuery q(db);
        // Forward-only spares the driver from keeping rows for moving backwards, which this loop
        // never does.
        q.setForwardOnly(true);
        q.exec(QStringLiteral("select * from \"Groups\""));
        while (q.next())
            for (int c = 0; c < 6; ++c)
                sink += q.value(c).isNull();
    }
    // The database handle and the query live in the block above because removeDatabase expects no
    // user of the connection to be left. Removing it also lets the next round add the same name
    // again. Closing is thus part of the time.
    QSqlDatabase::removeDatabase(QStringLiteral("reference"));
    const double s = t.nsecsElapsed() / 1e9;
    // sink counts nulls and so cannot be -1; the comparison only makes the values read count
    // towards the result.
    return sink == -1 ? s + 1e-12 : s;
}

} // namespace

int main(int argc, char *argv[])
{
    answerHelp(argc, argv, "usage: groups-bench-server [--rows 10000,100000,1000000] [--rounds R]\n"
                           "  For each size, makes Groups on the PostgreSQL server of GROUPS_TEST_PG (a\n"
                           "  libpq connection string) and prints, as medians of R rounds (default 3):\n"
                           "  psql printing every row to /dev/null (the floor), opening the list\n"
                           "  \"SELECT * FROM Groups\", and Qt's own driver reading every value, each\n"
                           "  with its ratio to the floor.\n");
    QCoreApplication app(argc, argv);
    const QString server = qEnvironmentVariable("GROUPS_TEST_PG");
    if (server.isEmpty()) {
        std::fputs("groups-bench-server: GROUPS_TEST_PG is not set ('tools/bench.sh server' starts a server)\n", stderr);
        return 2;
    }
    QString sizes = QStringLiteral("10000,100000,1000000");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--rows"))
            sizes = args[i + 1];
    const int rounds = int(benchOption("--rounds", 3));
    QTextStream out(stdout);
    out << "| rows | psql to /dev/null (floor) | our open | Qt's driver, every value |\n|---|---|---|---|\n";
    out.flush();
    for (const QString &size : sizes.split(QLatin1Char(','))) {
        const long long rows = size.toLongLong();
        const QString schema = QStringLiteral("bench_%1_%2").arg(::getpid()).arg(rows);
        const QString conninfo = server + QStringLiteral(" options='-csearch_path=%1'").arg(schema);
        serverExec(server, QStringLiteral("CREATE SCHEMA %1").arg(schema));
        try {
            Engine::create(QStringLiteral("PostgreSQL"))->createSample(conninfo, QString(), rows);
        } catch (const Exception &e) {
            qFatal("%s", e.what());
        }
        serverExec(conninfo, QStringLiteral("VACUUM ANALYZE \"Groups\""));
        timePsql(conninfo); // the table into the server's cache
        std::vector<double> floor, ours, qt;
        for (int r = 0; r < rounds; ++r) {
            floor.push_back(timePsql(conninfo));
            ours.push_back(timeOurs(conninfo, rows));
            qt.push_back(timeQtDriver(conninfo));
        }
        const double f = median(floor);
        out << QStringLiteral("| %L1 | %2 s | %3 s, %4x | %5 s, %6x |\n")
                   .arg(rows).arg(f, 0, 'f', 3).arg(median(ours), 0, 'f', 3).arg(median(ours) / f, 0, 'f', 2)
                   .arg(median(qt), 0, 'f', 3).arg(median(qt) / f, 0, 'f', 2);
        out.flush();
        serverExec(server, QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
    }
    return 0;
}
