#pragma once

#include "store/engine.h"
#include "store/engines/postgres/pgsql.h"
#include "testbackend.h"

#include <QCoreApplication>
#include <libpq-fe.h>

// Test databases on PostgreSQL: a fresh schema of the test's own on the
// test server (GROUPS_TEST_PG, a libpq connection string; ctest's fixture
// pgserver_start starts one, tools/pgserver.sh), first on the search path
// of every connection the test makes, dropped afterwards. The other user
// is a libpq session of its own.
class PostgresTestBackend : public TestBackend
{
public:
    ~PostgresTestBackend() override
    {
        if (m_other) {
            PQclear(PQexec(m_other, QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema).toUtf8().constData()));
            PQfinish(m_other);
        }
    }

    // The test server's connection string.
    static QString serverConnInfo() { return qEnvironmentVariable("GROUPS_TEST_PG"); }
    QString missing() const override
    {
        const QString why = qEnvironmentVariable("GROUPS_TEST_UNAVAILABLE_PGSERVER");
        if (!why.isEmpty())
            return QStringLiteral("no PostgreSQL server: ") + why;
        if (serverConnInfo().isEmpty())
            return QStringLiteral("no PostgreSQL server: GROUPS_TEST_PG is not set (ctest's fixture pgserver_start "
                                  "starts one, or source tools/pgserver.sh)");
        return QString();
    }

    void create(const QString &, const QString &, long long rows) override
    {
        static int counter = 0;
        schema = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        conninfo = serverConnInfo() + QStringLiteral(" options='-csearch_path=%1'").arg(schema);
        // Made before its schema, so that it may say CREATE SCHEMA.
        m_otherConnInfo = conninfo + QStringLiteral(" client_encoding=UTF8");
        QString error;
        if (!run(QStringLiteral("CREATE SCHEMA %1").arg(schema), nullptr, &error, -1))
            qFatal("PostgresTestBackend: cannot make a schema on the test server: %s", qPrintable(error));
        Engine::create(QStringLiteral("PostgreSQL"))->createSample(conninfo, QString(), rows);
    }
    QString connectionString() const override
    {
        return QStringLiteral("Provider=PostgreSQL;Data Source=%1;Persist Security Info=False").arg(conninfo);
    }

    // Names are folded as the program folds them. By default a lock is
    // waited for 5 s, as on a file.
    bool run(const QString &sql, QStringList *firstColumn, QString *error, int busyMs) override
    {
        // Connected again after a server restart.
        if (m_other && !Pg::reachable(m_other)) {
            PQfinish(m_other);
            m_other = nullptr;
        }
        if (!m_other) {
            m_other = PQconnectdb(m_otherConnInfo.toUtf8().constData());
            if (PQstatus(m_other) != CONNECTION_OK)
                qFatal("PostgresTestBackend: cannot reach the test server: %s", PQerrorMessage(m_other));
            PQclear(PQexec(m_other, "SET DateStyle = 'ISO, YMD'; SET lock_timeout = 5000"));
        }
        if (busyMs >= 0)
            PQclear(PQexec(m_other, QByteArray("SET lock_timeout = " + QByteArray::number(busyMs)).constData()));
        PGresult *r = PQexec(m_other, Pg::prepareText(m_other, sql).toUtf8().constData());
        const ExecStatusType status = PQresultStatus(r);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok && error)
            *error = Pg::errorText(r, m_other);
        if (ok && firstColumn && status == PGRES_TUPLES_OK)
            for (int row = 0; row < PQntuples(r); ++row)
                firstColumn->append(PQgetisnull(r, row, 0) ? QStringLiteral("<NULL>")
                                                           : QString::fromUtf8(PQgetvalue(r, row, 0)));
        PQclear(r);
        return ok;
    }
    // Also waits for locks as long as by default again.
    void rollback() override
    {
        if (m_other)
            PQclear(PQexec(m_other, "ROLLBACK; SET lock_timeout = 5000"));
    }

    QString refusal(const QString &rule) const override
    {
        if (rule == QLatin1String("not null"))
            return QStringLiteral("violates not-null constraint");
        if (rule == QLatin1String("type"))
            return QStringLiteral("invalid input syntax for type");
        return QStringLiteral("violates check constraint");
    }
    QString exclusively(const QString &sql) const override
    {
        return QStringLiteral("BEGIN; LOCK TABLE Groups IN ACCESS EXCLUSIVE MODE NOWAIT; %1COMMIT")
            .arg(sql.isEmpty() ? QString() : sql + QStringLiteral("; "));
    }

    QString schema;   // the test's own
    QString conninfo; // the server's connection string for it

private:
    QString m_otherConnInfo;
    PGconn *m_other = nullptr;
};
