#pragma once

#include "store/connection.h"
#include "store/errors.h"
#include "store/engines/postgres/pgsql.h"
#include "store/query.h"
#include "schema/schema.h"

#include <QDir>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <atomic>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

// A real database and a second, independent connection on it that plays
// "another process" or another user. On SQLite: a file in a fresh
// temporary folder. On PostgreSQL: a fresh schema of its own on the test
// server (GROUPS_TEST_PG, a libpq connection string), first on the search
// path of every connection the test makes, dropped afterwards.
class TestDb
{
public:
    enum Backend { Sqlite, Postgres };
    // The backend of the databases made from now on.
    static Backend &backend()
    {
        static Backend current = Sqlite;
        return current;
    }
    static bool postgres() { return backend() == Postgres; }
    // The test server's connection string (ctest's fixture starts the
    // server, tools/pgserver.sh).
    static QString serverConnInfo() { return qEnvironmentVariable("GROUPS_TEST_PG"); }
    // Why there is no test server, or nothing when there is one.
    static QString serverMissing()
    {
        const QString why = qEnvironmentVariable("GROUPS_TEST_UNAVAILABLE_PGSERVER");
        if (!why.isEmpty())
            return QStringLiteral("no PostgreSQL server: ") + why;
        if (serverConnInfo().isEmpty())
            return QStringLiteral("no PostgreSQL server: GROUPS_TEST_PG is not set (ctest's fixture pgserver_start "
                                  "starts one, or source tools/pgserver.sh)");
        return QString();
    }

    // The whole table in key order. A file's table reads in key order as it
    // stands; a server returns rows in whatever order it finds them, and a
    // changed row moves.
    static QString listSql()
    {
        return postgres() ? QStringLiteral("SELECT * FROM Groups ORDER BY ID") : QStringLiteral("SELECT * FROM Groups");
    }

    // Words of the database's refusal of a value by one of the table's
    // rules: "check" (a CHECK), "not null", "type" (the column's type; a
    // CHECK on SQLite, the type's own input rules on a server).
    static QString refusal(const QString &rule)
    {
        if (rule == QLatin1String("not null"))
            return postgres() ? QStringLiteral("violates not-null constraint") : QStringLiteral("NOT NULL constraint failed");
        if (rule == QLatin1String("type") && postgres())
            return QStringLiteral("invalid input syntax for type");
        return postgres() ? QStringLiteral("violates check constraint") : QStringLiteral("CHECK constraint failed");
    }
    // `sql` (may be empty) in a transaction that holds the whole table
    // exclusively, or fails at once if it cannot.
    static QString exclusively(const QString &sql)
    {
        const QString body = sql.isEmpty() ? QString() : sql + QStringLiteral("; ");
        if (postgres())
            return QStringLiteral("BEGIN; LOCK TABLE Groups IN ACCESS EXCLUSIVE MODE NOWAIT; %1COMMIT").arg(body);
        return QStringLiteral("BEGIN EXCLUSIVE; %1COMMIT").arg(body);
    }

    explicit TestDb(long long rows = 0, const QString &fileName = QStringLiteral("Member.mdb"))
        : pg(postgres())
    {
        if (pg) {
            static int counter = 0;
            schema = QStringLiteral("t%1_%2").arg(::getpid()).arg(++counter);
            conninfo = serverConnInfo() + QStringLiteral(" options='-csearch_path=%1'").arg(schema);
            // Made before its schema, so that it may say CREATE SCHEMA.
            otherConnInfo = conninfo + QStringLiteral(" client_encoding=UTF8");
            exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
            try {
                Schema::createPostgresTable(conninfo, QString(), rows);
            } catch (const Exception &e) {
                qFatal("TestDb: cannot make Groups on the test server: %s", e.what());
            }
            return;
        }
        path = dir.filePath(fileName);
        Schema::createSqliteDatabase(path, rows);
    }
    ~TestDb()
    {
        sqlite3_close(other);
        if (pgOther) {
            PQclear(PQexec(pgOther, QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema).toUtf8().constData()));
            PQfinish(pgOther);
        }
    }

    QString connectionString() const
    {
        if (pg)
            return QStringLiteral("Provider=PostgreSQL;Data Source=%1;Persist Security Info=False").arg(conninfo);
        return connectionStringFor(path);
    }
    // A path holding ";" or a double quote is quoted, quotes doubled.
    static QString connectionStringFor(QString source)
    {
        if (source.contains(QLatin1Char(';')) || source.contains(QLatin1Char('"')))
            source = QLatin1Char('"') + source.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
        return QStringLiteral("Provider=SQLite;Data Source=%1;Persist Security Info=False").arg(source);
    }

    // Runs SQL on the independent handle.
    void exec(const QString &sql)
    {
        if (pg) {
            QString error;
            if (!pgRun(sql, nullptr, &error))
                qFatal("TestDb::exec failed: %s", qPrintable(error));
            return;
        }
        ensureOther();
        char *error = nullptr;
        if (sqlite3_exec(other, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString text = QString::fromUtf8(error);
            sqlite3_free(error);
            qFatal("TestDb::exec failed: %s", qPrintable(text));
        }
    }

    // First column of the first row, as text; empty string for no row.
    QString scalar(const QString &sql)
    {
        if (pg) {
            const QStringList rows = column(sql);
            return rows.isEmpty() ? QString() : rows.first();
        }
        ensureOther();
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(other, sql.toUtf8().constData(), -1, &st, nullptr);
        QString result;
        if (st && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char *t = sqlite3_column_text(st, 0);
            result = t ? QString::fromUtf8(reinterpret_cast<const char *>(t)) : QStringLiteral("<NULL>");
        }
        sqlite3_finalize(st);
        return result;
    }
    int count(const QString &where = QString())
    {
        return scalar(QStringLiteral("SELECT count(*) FROM Groups ") + where).toInt();
    }
    // First column of every row, as text.
    QStringList column(const QString &sql)
    {
        if (pg) {
            QStringList result;
            QString error;
            if (!pgRun(sql, &result, &error))
                qFatal("TestDb::column failed: %s", qPrintable(error));
            return result;
        }
        ensureOther();
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(other, sql.toUtf8().constData(), -1, &st, nullptr);
        QStringList result;
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char *t = sqlite3_column_text(st, 0);
            result.append(t ? QString::fromUtf8(reinterpret_cast<const char *>(t)) : QStringLiteral("<NULL>"));
        }
        sqlite3_finalize(st);
        return result;
    }

    // Like exec(), but reports failure instead of stopping, waits at most
    // `busyMs` for a lock and rolls back a transaction it left open.
    bool tryExec(const QString &sql, QString *errorText = nullptr, int busyMs = 200)
    {
        if (pg) {
            pgRun(QStringLiteral("SET lock_timeout = %1").arg(busyMs), nullptr, nullptr);
            const bool ok = pgRun(sql, nullptr, errorText);
            pgRun(QStringLiteral("ROLLBACK; SET lock_timeout = 5000"), nullptr, nullptr);
            return ok;
        }
        ensureOther();
        sqlite3_busy_timeout(other, busyMs);
        char *error = nullptr;
        const bool ok = sqlite3_exec(other, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
        if (!ok && errorText)
            *errorText = QString::fromUtf8(error ? error : sqlite3_errmsg(other));
        sqlite3_free(error);
        if (!sqlite3_get_autocommit(other))
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(other, 5000);
        return ok;
    }

    // Another process's exclusive lock on the file, held for `ms` from a
    // thread of its own; returns once the lock is taken. Join the thread.
    static std::thread holdExclusively(const QString &path, int ms)
    {
        std::atomic<bool> locked{false};
        std::thread holder([path, ms, &locked] {
            sqlite3 *h = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(h, 5000);
            sqlite3_exec(h, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(h);
        });
        while (!locked)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return holder;
    }

    // Forget the independent handle: the next use opens whatever file the
    // path names now.
    void reopen()
    {
        if (pg)
            return;
        sqlite3_close(other);
        other = nullptr;
    }

    QTemporaryDir dir;
    QString path;
    const bool pg;
    QString schema;   // PostgreSQL: the test's own schema
    QString conninfo; // PostgreSQL: the server's connection string for it
    QString otherConnInfo;

private:
    // Runs SQL, names folded as the program folds them, on the independent
    // connection; collects the first column as text.
    bool pgRun(const QString &sql, QStringList *firstColumn, QString *errorText)
    {
        // Connected again after a server restart.
        if (pgOther && !Pg::reachable(pgOther)) {
            PQfinish(pgOther);
            pgOther = nullptr;
        }
        if (!pgOther) {
            pgOther = PQconnectdb(otherConnInfo.toUtf8().constData());
            if (PQstatus(pgOther) != CONNECTION_OK)
                qFatal("TestDb: cannot reach the test server: %s", PQerrorMessage(pgOther));
            PQclear(PQexec(pgOther, "SET DateStyle = 'ISO, YMD'"));
        }
        PGresult *r = PQexec(pgOther, Pg::prepareText(pgOther, sql).toUtf8().constData());
        const ExecStatusType status = PQresultStatus(r);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok && errorText)
            *errorText = Pg::errorText(r, pgOther);
        if (ok && firstColumn && status == PGRES_TUPLES_OK)
            for (int row = 0; row < PQntuples(r); ++row)
                firstColumn->append(PQgetisnull(r, row, 0) ? QStringLiteral("<NULL>")
                                                           : QString::fromUtf8(PQgetvalue(r, row, 0)));
        PQclear(r);
        return ok;
    }
    PGconn *pgOther = nullptr;

    void ensureOther()
    {
        if (!other)
            sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(other, 5000);
    }
    sqlite3 *other = nullptr;
};
