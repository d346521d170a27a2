#pragma once

#include "errors.h"
#include "pgsql.h"

#include <QCoreApplication>
#include <libpq-fe.h>

namespace Pg {

// A session of its own on the database a data source names, for making a
// table (groups-initdb); it ends with the object, and leaving it unfinished
// rolls back what it began.
struct Session
{
    PGconn *conn = nullptr;

    Session(const QString &dataSource, const QString &password)
    {
        const ConnInfo info = parseConnInfo(dataSource);
        if (!info.valid)
            throw EDatabaseError(QCoreApplication::translate("Sample", "the data source is not a valid PostgreSQL "
                                                                      "connection string"));
        shown = info.shown;
        const QByteArray options = info.options.toUtf8();
        const QByteArray secret = (info.password.isEmpty() ? password : info.password).toUtf8();
        const char *keys[] = {"dbname", "password", "client_encoding", nullptr};
        const char *values[] = {options.constData(), secret.isEmpty() ? nullptr : secret.constData(), "UTF8", nullptr};
        conn = PQconnectdbParams(keys, values, 1);
        if (PQstatus(conn) != CONNECTION_OK)
            throw EProviderError(EDatabaseError::openingText(info.shown) + QStringLiteral(": ")
                                 + errorText(nullptr, conn));
    }
    ~Session() { PQfinish(conn); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The result, or the server's words as an error when it is not `expected`.
    Result check(PGresult *raw, ExecStatusType expected = PGRES_COMMAND_OK)
    {
        Result r(raw);
        if (PQresultStatus(raw) != expected)
            throw EProviderError(errorText(raw, conn));
        return r;
    }
    Result exec(const char *sql, ExecStatusType expected = PGRES_COMMAND_OK)
    {
        return check(PQexec(conn, sql), expected);
    }
    Result exec(const QString &sql, ExecStatusType expected = PGRES_COMMAND_OK)
    {
        return exec(sql.toUtf8().constData(), expected);
    }

    // Rows for a COPY FROM STDIN under way, in its text format; then its end.
    void copy(const QByteArray &rows)
    {
        if (PQputCopyData(conn, rows.constData(), int(rows.size())) != 1)
            throw EProviderError(errorText(nullptr, conn));
    }
    void endCopy()
    {
        if (PQputCopyEnd(conn, nullptr) != 1)
            throw EProviderError(errorText(nullptr, conn));
        check(PQgetResult(conn));
        while (PGresult *rest = PQgetResult(conn))
            PQclear(rest);
    }

    // The data source as messages show it (never with a password).
    QString shown;
};

} // namespace Pg
