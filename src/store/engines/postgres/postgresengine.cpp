#include "postgresengine.h"
#include "commandjob.h"
#include "errors.h"
#include "system.h"
#include "lockwait.h"
#include "pgsql.h"
#include "snapshot.h"
#include "values.h"
#include <QCoreApplication>

#include <QSqlDatabase>
#include <QSqlError>

#include <cstdlib>
#include <libpq-fe.h>
#include <thread>

namespace {

// Type numbers of the built-in types (pg_type.oid); they never change.
enum : Oid {
    BoolOid = 16, ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, OidOid = 26,
    Float4Oid = 700, Float8Oid = 701, BpcharOid = 1042, VarcharOid = 1043,
    DateOid = 1082, TimeOid = 1083, TimestampOid = 1114, TimestamptzOid = 1184, TimetzOid = 1266,
    NumericOid = 1700,
};

TFieldType fieldType(Oid type)
{
    switch (type) {
    case Int2Oid: case Int4Oid: case Int8Oid: case OidOid:
        return ftInteger;
    case Float4Oid: case Float8Oid: case NumericOid:
        return ftFloat;
    case BoolOid:
        return ftBoolean;
    case ByteaOid:
        return ftBlob;
    case DateOid: case TimeOid: case TimestampOid: case TimestamptzOid: case TimetzOid:
        return ftDateTime;
    default:
        return ftString;
    }
}

// A parameter as libpq sends it: text, or binary for a blob; no bytes at
// all for NULL.
struct ParamValue
{
    QByteArray bytes;
    bool null = false;
    bool binary = false;
};

ParamValue paramValue(const QVariant &value)
{
    struct
    {
        ParamValue null() { return {QByteArray(), true, false}; }
        ParamValue integer(std::int64_t v) { return {QByteArray::number(qlonglong(v)), false, false}; }
        ParamValue real(double v) { return {QByteArray::number(v, 'g', 17), false, false}; }
        ParamValue text(const char *data, std::size_t size) { return {QByteArray(data, qsizetype(size)), false, false}; }
        ParamValue blob(const char *data, std::size_t size) { return {QByteArray(data, qsizetype(size)), false, true}; }
    } sink;
    return StoredValue::from(value).visit(sink);
}

// A host that does not answer at all keeps a connection attempt waiting,
// and one cannot be cut short: unless the environment names a time, libpq
// gives up on a host after 10 seconds. It is the environment's value, set
// before any thread runs, so that one in the data source or in a service
// file still wins.
[[maybe_unused]] const bool connectTimeoutDefault = [] {
    if (!qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT"))
        qputenv("PGCONNECT_TIMEOUT", "10");
    return true;
}();

// The session's wait for other sessions' locks: the server's 0 waits for
// ever, and a timeout of 0 means not waiting.
QByteArray lockTimeoutSql(int seconds)
{
    return "SET lock_timeout = " + QByteArray::number(seconds == 0 ? 1 : qint64(seconds) * 1000);
}

} // namespace

QString PostgresEngine::qtDriver() const
{
    return QStringLiteral("QPSQL");
}

const Engine::Dialect &PostgresEngine::dialect() const
{
    // Date-times come back as text, to the precision stored (the driver's
    // own type would round them to milliseconds).
    static const Dialect d{QStringLiteral("%1 IS NOT DISTINCT FROM ?"), QStringLiteral("::text"), true};
    return d;
}

QString PostgresEngine::withoutPassword(const QString &dataSource, QString *password) const
{
    const Pg::ConnInfo info = Pg::parseConnInfo(dataSource);
    if (!info.valid || info.password.isEmpty())
        return dataSource;
    *password = info.password;
    return info.options;
}

void PostgresEngine::open(QSqlDatabase &db, const QString &dataSource, const QString &password,
                          std::shared_ptr<LockWait> lockWait)
{
    const Pg::ConnInfo info = Pg::parseConnInfo(dataSource);
    if (!info.valid)
        throw EDatabaseError(QCoreApplication::translate("EDatabaseError", "Cannot open database: the data source "
                                                                           "is not a valid PostgreSQL connection "
                                                                           "string"));
    const QString context = EDatabaseError::openingText(info.shown);
    m_lockWait = std::move(lockWait);
    db.setConnectOptions(info.options);
    if (!db.open(QString(), info.password.isEmpty() ? password : info.password)) {
        const QSqlError error = db.lastError();
        db.close();
        throw EProviderError::inContext(errorText(error), context);
    }
    // What the server says by the way (a warning, a notice) goes with the
    // command's message, not to standard error.
    PGconn *conn = Pg::handle(db);
    PQsetNoticeReceiver(conn, &PostgresEngine::noticeReceived, this);
    // The same session on every server: ISO dates, UTF-8 text, and a lock
    // held by another user waited for as long as on a file (sent again by
    // prepareCommand when the connection's timeout changes).
    const int seconds = m_lockWait->timeoutSeconds();
    const QByteArray setup = "SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; " + lockTimeoutSql(seconds);
    const Pg::Result r(PQexec(conn, setup.constData()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        const QString failure = Pg::errorText(r.get(), conn);
        db.close();
        throw EProviderError::inContext(failure, context);
    }
    m_lockTimeoutSet = seconds;
}

void PostgresEngine::prepareCommand(const QSqlDatabase &db) const
{
    m_notices.clear();
    PGconn *conn = Pg::handle(db);
    const int seconds = m_lockWait->timeoutSeconds();
    if (!conn || seconds == m_lockTimeoutSet)
        return;
    // The session's setting, sent only when it changed. Inside a user's
    // transaction a rollback would undo it, so it is sent again after; in
    // a failed one the server refuses every command but the rollback,
    // which must not be kept from running.
    const PGTransactionStatusType state = PQtransactionStatus(conn);
    if (state == PQTRANS_INERROR)
        return;
    const Pg::Result r(PQexec(conn, lockTimeoutSql(seconds).constData()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        throw EProviderError(withNotices(Pg::errorText(r.get(), conn)));
    m_lockTimeoutSet = state == PQTRANS_IDLE ? seconds : -1;
}

std::function<void()> PostgresEngine::canceller(const QSqlDatabase &db) const
{
    PGconn *conn = Pg::handle(db);
    PGcancel *raw = conn ? PQgetCancel(conn) : nullptr;
    if (!raw)
        return [] {};
    const std::shared_ptr<PGcancel> cancel(raw, &PQfreeCancel);
    // A cancel request is a connection of its own to the server, which may
    // take as long as the server takes to answer (CommandJob sends it from
    // a thread of its own and sends nothing more until it has ended). The
    // server ends the statement with "canceling statement due to user
    // request"; a commit that waits for a standby ends stored, with a
    // warning. One that arrives when the statement has ended is dropped by
    // the server, which is idle then.
    return [cancel] {
        char error[256];
        PQcancel(cancel.get(), error, int(sizeof error));
    };
}

bool PostgresEngine::sessionLost(const QSqlDatabase &db) const
{
    return !Pg::reachable(Pg::handle(db));
}

QString PostgresEngine::commandText(const QSqlDatabase &db, const QString &sql) const
{
    PGconn *conn = Pg::handle(db);
    return conn ? Pg::prepareText(conn, sql) : sql;
}

void PostgresEngine::noticeReceived(void *self, const PGresult *notice)
{
    const char *severity = PQresultErrorField(notice, PG_DIAG_SEVERITY);
    const char *primary = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
    if (!primary)
        return;
    QString text = QString::fromUtf8(severity ? severity : "NOTICE") + QStringLiteral(": ") + QString::fromUtf8(primary);
    if (const char *detail = PQresultErrorField(notice, PG_DIAG_MESSAGE_DETAIL))
        text += QLatin1Char(' ') + QString::fromUtf8(detail);
    const bool warning = severity && qstrcmp(PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED), "WARNING") == 0;
    static_cast<const PostgresEngine *>(self)->m_notices.append({warning, text});
}

QString PostgresEngine::withNotices(const QString &text) const
{
    QStringList lines;
    if (!text.isEmpty())
        lines.append(text);
    for (const Notice &n : std::as_const(m_notices))
        lines.append(n.text);
    m_notices.clear();
    return lines.join(QLatin1Char('\n'));
}

QString PostgresEngine::takeWarnings() const
{
    QStringList lines;
    for (const Notice &n : std::as_const(m_notices))
        if (n.warning)
            lines.append(n.text);
    m_notices.clear();
    return lines.join(QLatin1Char('\n'));
}

QString PostgresEngine::errorText(const QSqlError &error) const
{
    // The server's message comes in libpq's wrapping (a severity label, a
    // line break at the end, the error code Qt's driver appends: "()" when
    // the reply had none, as when the connection was lost), which goes; the
    // message inside stays as the server wrote it.
    QString text = Engine::errorText(error);
    const QString code = QLatin1Char('(') + error.nativeErrorCode() + QLatin1Char(')');
    if (text.endsWith(code))
        text.chop(code.size());
    return withNotices(Pg::cleanErrorText(text));
}

void PostgresEngine::read(const QSqlDatabase &db, const QString &statement, const QList<TParameter> &parameters,
                          const QString &component, QList<TFieldDef> *defs, Snapshot *rows) const
{
    PGconn *conn = Pg::handle(db);
    if (!conn)
        throw EDatabaseError::forComponent(component, EDatabaseError::notOpenText());
    commandStarts(db);
    // Names as on SQLite; ":name" marks become $1, $2… of the parameters used.
    QList<TParameter> used;
    const QString sql = Pg::prepareText(conn, statement, parameters, &used);
    QList<ParamValue> values;
    for (const TParameter &p : std::as_const(used))
        values.append(paramValue(p.value));
    QList<const char *> pointers;
    QList<int> lengths, formats;
    for (const ParamValue &v : std::as_const(values)) {
        pointers.append(v.null ? nullptr : v.bytes.constData());
        lengths.append(int(v.bytes.size()));
        formats.append(v.binary ? 1 : 0);
    }
    const QByteArray text = sql.toUtf8();
    // Described before it runs: a statement that returns no rows is refused
    // without having done anything.
    {
        const Pg::Result prepared(PQprepare(conn, "", text.constData(), int(values.size()), nullptr));
        if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
            const char *state = PQresultErrorField(prepared.get(), PG_DIAG_SQLSTATE);
            if (state && qstrcmp(state, "42601") == 0
                && Pg::errorText(prepared.get(), conn).contains(QLatin1String("multiple commands")))
                throw EDatabaseError::forComponent(component, EDatabaseError::oneStatementText());
            throw EProviderError(withNotices(Pg::errorText(prepared.get(), conn)));
        }
        const Pg::Result described(PQdescribePrepared(conn, ""));
        if (PQresultStatus(described.get()) != PGRES_COMMAND_OK)
            throw EProviderError(withNotices(Pg::errorText(described.get(), conn)));
        if (PQnfields(described.get()) == 0)
            throw EDatabaseError::forComponent(component, EDatabaseError::noRowsText());
    }
    if (!PQsendQueryPrepared(conn, "", int(values.size()), pointers.constData(), lengths.constData(),
                             formats.constData(), 0))
        throw EProviderError(withNotices(Pg::errorText(nullptr, conn)));
    // One row at a time, so that the whole result is never held twice;
    // should the mode be refused, the rows come at once and are read alike.
    PQsetSingleRowMode(conn);

    Snapshot result;
    // Rows read so far, for a waiter that tells working from waiting.
    CommandJob *job = CommandJob::current();
    QList<std::pair<unsigned, int>> origins;
    QString failure;
    int columns = -1;
    while (PGresult *raw = PQgetResult(conn)) {
        const Pg::Result r(raw);
        const ExecStatusType status = PQresultStatus(raw);
        // Rows, or the end of them; anything else (an error, a reply libpq
        // did not understand) fails the read rather than losing rows.
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            if (failure.isEmpty())
                failure = Pg::errorText(raw, conn);
            continue;
        }
        if (columns < 0) {
            columns = PQnfields(raw);
            result = Snapshot(columns);
            for (int c = 0; c < columns; ++c) {
                const Oid type = PQftype(raw, c);
                TFieldDef def;
                def.name = QString::fromUtf8(PQfname(raw, c));
                def.dataType = fieldType(type);
                if ((type == VarcharOid || type == BpcharOid) && PQfmod(raw, c) > 4)
                    def.size = PQfmod(raw, c) - 4;
                defs->append(def);
                origins.append({PQftable(raw, c), PQftablecol(raw, c)});
            }
        }
        for (int row = 0; row < PQntuples(raw); ++row) {
            const std::uint32_t slot = result.newSlot();
            if (job)
                job->setRowsRead(qint64(slot) + 1);
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(raw, row, c))
                    continue;
                const char *value = PQgetvalue(raw, row, c);
                const int size = PQgetlength(raw, row, c);
                switch ((*defs)[c].dataType) {
                case ftInteger:
                    result.putInteger(slot, c, std::strtoll(value, nullptr, 10));
                    break;
                case ftFloat:
                    result.putReal(slot, c, std::strtod(value, nullptr));
                    break;
                case ftBoolean:
                    result.putInteger(slot, c, *value == 't' ? 1 : 0);
                    break;
                case ftBlob: {
                    size_t length = 0;
                    unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(value), &length);
                    result.putBlob(slot, c, reinterpret_cast<const char *>(bytes), length);
                    PQfreemem(bytes);
                    break;
                }
                default: // text, and date-times in their text form
                    result.putText(slot, c, value, std::size_t(size));
                    break;
                }
            }
        }
    }
    if (!failure.isEmpty()) {
        defs->clear();
        throw EProviderError(withNotices(failure));
    }
    if (columns < 0) {
        defs->clear();
        throw EDatabaseError::forComponent(component, EDatabaseError::noRowsText());
    }
    // A row's result is allocated and freed for every row: give back what
    // the heap kept of them.
    Pages::returnFreed();
    result.finishLoading();
    Pg::describeOrigins(conn, origins, defs);
    *rows = std::move(result);
}
