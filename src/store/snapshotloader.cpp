/*
 * Runs a query through SQLite's C interface, libpq or a QSqlQuery and turns its result into a list
 * of column definitions and a Snapshot. The three readers share one path: refuse a statement that
 * yields no columns, fill `defs`, copy each row into a new slot of a local Snapshot, call
 * finishLoading, and only at the end move that Snapshot into `*rows`. A read that fails therefore
 * leaves the caller's rows as they were. `defs` has to arrive empty, because entry c is taken to
 * describe column c.
 */
#include "snapshotloader.h"
#include "errors.h"
#include "pgsql.h"
#include "values.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <libpq-fe.h>
#include <exception>
#include <malloc.h>
#include <optional>
#include <sqlite3.h>

namespace SnapshotLoader {

namespace {

// Looks for fragments of the declared type, so the order of the tests decides: TINYINT(1) stops at
// "INT" with size 0, VARCHAR(40) gives ftString with size 40. An expression has no declared type
// and comes back as ftUnknown, which inferTypes settles once the rows are there.
TFieldType typeFromDeclaration(const QString &declared, int *size)
{
    const QString t = declared.toUpper();
    *size = 0;
    if (t.isEmpty())
        return ftUnknown;
    if (t.contains(QLatin1String("INT")))
        return ftInteger;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT"))) {
        // Matches a single number in brackets only; a declaration without one leaves the size at
        // 0, meaning no length is known.
        static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
        const auto m = sizeRe.match(t);
        if (m.hasMatch())
            *size = m.captured(1).toInt();
        return ftString;
    }
    if (t.contains(QLatin1String("BLOB")))
        return ftBlob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return ftFloat;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return ftDateTime;
    if (t.contains(QLatin1String("BOOL")))
        return ftBoolean;
    // What is left, such as NUMERIC or DECIMAL(10,2), counts as a number that may have a fraction.
    return ftFloat;
}

TFieldType typeFromMeta(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        return ftInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return ftFloat;
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    default:
        return ftString;
    }
}

// Columns without a declared type take the type of their first stored value.
void inferTypes(QList<TFieldDef> *defs, const Snapshot &rows)
{
    for (int c = 0; c < defs->size(); ++c) {
        TFieldDef &def = (*defs)[c];
        if (def.dataType != ftUnknown)
            continue;
        // Stands when the column has no rows or holds nothing but NULL, so no column leaves here
        // as ftUnknown.
        def.dataType = ftString;
        for (int r = 0; r < rows.rowCount(); ++r) {
            const CellType t = rows.type(rows.slotAt(r), c);
            if (t == CellType::Null)
                continue;
            def.dataType = t == CellType::Integer ? ftInteger
                         : t == CellType::Real ? ftFloat
                         : t == CellType::Blob ? ftBlob : ftString;
            break;
        }
    }
}

// The bytes belong to the local `s`, which is gone when this returns; SQLITE_TRANSIENT makes
// SQLite take its own copy before then.
void bindNative(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    const StoredValue s = StoredValue::from(value);
    switch (s.type) {
    case CellType::Null:
        sqlite3_bind_null(stmt, index);
        break;
    case CellType::Integer:
        sqlite3_bind_int64(stmt, index, s.integer);
        break;
    case CellType::Real:
        sqlite3_bind_double(stmt, index, s.real);
        break;
    case CellType::Text:
        sqlite3_bind_text(stmt, index, s.bytes.constData(), int(s.bytes.size()), SQLITE_TRANSIENT);
        break;
    case CellType::Blob:
        sqlite3_bind_blob(stmt, index, s.bytes.constData(), int(s.bytes.size()), SQLITE_TRANSIENT);
        break;
    }
}

// ---- PostgreSQL ----

// Type numbers of the built-in types (pg_type.oid); they never change.
enum : Oid {
    BoolOid = 16, ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, OidOid = 26,
    Float4Oid = 700, Float8Oid = 701, BpcharOid = 1042, VarcharOid = 1043,
    DateOid = 1082, TimeOid = 1083, TimestampOid = 1114, TimestamptzOid = 1184, TimetzOid = 1266,
    NumericOid = 1700,
};

// Decides more than the type shown: readPostgres picks the parser for each cell by this result, so
// a type moved to another group here is also read and stored differently. Types not named are kept
// in the server's text form.
TFieldType pgFieldType(Oid type)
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

// The text form of a parameter for the server, or null for NULL; blobs go
// as binary.
struct ParamValue
{
    QByteArray bytes;
    bool null = false;
    bool binary = false;
};

ParamValue pgParamValue(const QVariant &value)
{
    const StoredValue s = StoredValue::from(value);
    switch (s.type) {
    case CellType::Null:
        return {QByteArray(), true, false};
    case CellType::Integer:
        return {QByteArray::number(qlonglong(s.integer)), false, false};
    case CellType::Real:
        // 17 significant digits are enough for any double to read back as the same value: 0.1 goes
        // out as 0.10000000000000001.
        return {QByteArray::number(s.real, 'g', 17), false, false};
    case CellType::Text:
        return {s.bytes, false, false};
    case CellType::Blob:
        return {s.bytes, false, true};
    }
    return {QByteArray(), true, false};
}

// Runs a PRAGMA that returns at most one integer.
int pragmaInteger(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        throw EProviderError(QString::fromUtf8(sqlite3_errmsg(db)));
    int rc = sqlite3_step(stmt);
    const int value = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    if (rc == SQLITE_ROW)
        rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw EProviderError(QString::fromUtf8(sqlite3_errmsg(db)));
    return value;
}

// A scan reads each page once: for its length the connection's page cache
// is held small, since what it would keep only adds to the peak memory.
class SmallPageCache
{
public:
    // The old size is read while the members are initialised, before the body changes it. It may
    // be negative, which SQLite takes as KiB instead of pages; -2000 is written back as -2000 and
    // keeps that meaning.
    explicit SmallPageCache(sqlite3 *db) : m_db(db), m_size(pragmaInteger(db, "PRAGMA cache_size"))
    {
        pragmaInteger(db, "PRAGMA cache_size = 32");
    }
    ~SmallPageCache() noexcept(false)
    {
        const QByteArray restore = "PRAGMA cache_size = " + QByteArray::number(m_size);
        // During unwinding a second exception leaving the destructor would end the program, so the
        // size is then put back with a call whose result is ignored.
        if (std::uncaught_exceptions())
            sqlite3_exec(m_db, restore.constData(), nullptr, nullptr, nullptr); // the first error is the one told
        else
            pragmaInteger(m_db, restore.constData());
    }

private:
    sqlite3 *m_db;
    int m_size;
};

} // namespace

void readNative(sqlite3 *db, const QString &sql, const QList<TParameter> &parameters, const QString &component,
                QList<TFieldDef> *defs, Snapshot *rows)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK)
        throw EProviderError(QString::fromUtf8(sqlite3_errmsg(db)));
    // Frees the statement on every path that throws from here on; the error text has been copied
    // into the exception by then.
    struct Finalizer { sqlite3_stmt *s; ~Finalizer() { sqlite3_finalize(s); } } finalizer{stmt};
    // SQLite prepares blank text or a lone comment without error but hands back no statement.
    if (!stmt)
        throw EDatabaseError::forComponent(component, QStringLiteral("The SQL text is empty"));
    // `tail` points behind the first statement and its semicolon. For "SELECT 1;" nothing is left,
    // and for "SELECT 1;;" a single ";" is let through.
    if (tail && !QByteArray(tail).trimmed().isEmpty() && QByteArray(tail).trimmed() != ";")
        throw EDatabaseError::forComponent(component, QStringLiteral("Only one SQL statement can be opened at a time"));
    // The column count is known before the first step, so a statement refused here has not run.
    const int columns = sqlite3_column_count(stmt);
    if (columns == 0)
        throw EDatabaseError::forComponent(component, QStringLiteral("The statement returns no rows to show"));
    for (const TParameter &p : parameters) {
        // Parameters are matched by name, and a name used several times in the SQL has one index.
        // Index 0 means the SQL does not use the name, and the value is passed over.
        const int index = sqlite3_bind_parameter_index(stmt, (QLatin1Char(':') + p.name).toUtf8().constData());
        if (index != 0)
            bindNative(stmt, index, p.value);
    }

    for (int c = 0; c < columns; ++c) {
        TFieldDef def;
        def.name = QString::fromUtf8(sqlite3_column_name(stmt, c));
        def.dataType = typeFromDeclaration(QString::fromUtf8(sqlite3_column_decltype(stmt, c)), &def.size);
        // Null for an expression, which has no table behind it; such a column keeps its table and
        // origin names empty and is not marked required.
        if (const char *table = sqlite3_column_table_name(stmt, c)) {
            def.tableName = QString::fromUtf8(table);
            def.originName = QString::fromUtf8(sqlite3_column_origin_name(stmt, c));
            int notNull = 0, primaryKey = 0, autoInc = 0;
            if (sqlite3_table_column_metadata(db, sqlite3_column_database_name(stmt, c), table,
                                              sqlite3_column_origin_name(stmt, c), nullptr, nullptr,
                                              &notNull, &primaryKey, &autoInc) == SQLITE_OK) {
                def.required = notNull;
                if (autoInc && def.dataType == ftInteger)
                    def.dataType = ftAutoInc;
            }
        }
        defs->append(def);
    }

    Snapshot result(columns);
    // Held in an optional so that the old cache size can be put back right after the scan, not
    // only at the end of the function.
    std::optional<SmallPageCache> smallCache(std::in_place, db);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const std::uint32_t slot = result.newSlot();
        for (int c = 0; c < columns; ++c) {
            // The class is asked per cell, since SQLite lets a column hold values of other classes
            // than its declaration: text in an INTEGER column is stored as text.
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                result.putInteger(slot, c, sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                result.putReal(slot, c, sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT: {
                // The text is fetched before its length, as fetching may convert the value and
                // change the byte count. The pointer holds only until the next step, so the bytes
                // must be stored within this pass.
                const char *value = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                result.putText(slot, c, value, std::uint32_t(sqlite3_column_bytes(stmt, c)));
                break;
            }
            case SQLITE_BLOB: {
                // SQLite returns a null pointer for a blob of length zero, so putBlob can get null
                // together with size 0.
                const char *blob = static_cast<const char *>(sqlite3_column_blob(stmt, c));
                result.putBlob(slot, c, blob, std::uint32_t(sqlite3_column_bytes(stmt, c)));
                break;
            }
            default:
                break; // NULL: the new slot is NULL already
            }
        }
    }
    if (rc != SQLITE_DONE)
        throw EProviderError(QString::fromUtf8(sqlite3_errmsg(db)));
    // Finalized by hand so that the statement's memory is free before the release and trim below.
    // Clearing the pointer keeps Finalizer from freeing it again, as finalizing null does nothing.
    sqlite3_finalize(finalizer.s);
    finalizer.s = nullptr;
    smallCache.reset();
    // The pages just read stay in the connection's cache otherwise, and what
    // was freed on the heap stays with the process.
    sqlite3_db_release_memory(db);
    malloc_trim(0);
    // Has to come before inferTypes, which walks the list order: until the slots are in it
    // rowCount() is 0 and every untyped column would become ftString.
    result.finishLoading();
    inferTypes(defs, result);
    *rows = std::move(result);
}

void readPostgres(PGconn *conn, const QString &sql, const QList<TParameter> &parameters, const QString &component,
                  QList<TFieldDef> *defs, Snapshot *rows)
{
    if (sql.trimmed().isEmpty())
        throw EDatabaseError::forComponent(component, QStringLiteral("The SQL text is empty"));
    // Parameters go by position here, not by name: the first in the list is $1, the second $2, so
    // the list must follow the numbering in the SQL.
    QList<ParamValue> values;
    for (const TParameter &p : parameters)
        values.append(pgParamValue(p.value));
    QList<const char *> pointers;
    QList<int> lengths, formats;
    for (const ParamValue &v : values) {
        // A null pointer is what libpq sends as NULL; an empty text keeps a valid pointer and
        // stays an empty text. The pointers borrow from `values`, which must stay unchanged until
        // the query is sent.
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
            // 42601 stands for syntax errors in general, so the message text has to tell this case
            // apart; whatever does not match is passed on as the server's own error.
            if (state && qstrcmp(state, "42601") == 0 && Pg::errorText(prepared.get(), conn).contains(QLatin1String("multiple commands")))
                throw EDatabaseError::forComponent(component, QStringLiteral("Only one SQL statement can be opened at a time"));
            throw EProviderError(Pg::errorText(prepared.get(), conn));
        }
        const Pg::Result described(PQdescribePrepared(conn, ""));
        if (PQresultStatus(described.get()) != PGRES_COMMAND_OK)
            throw EProviderError(Pg::errorText(described.get(), conn));
        if (PQnfields(described.get()) == 0)
            throw EDatabaseError::forComponent(component, QStringLiteral("The statement returns no rows to show"));
    }
    // The final 0 asks for results in text form, on which all the parsing of cells below relies.
    if (!PQsendQueryPrepared(conn, "", int(values.size()), pointers.constData(), lengths.constData(),
                             formats.constData(), 0))
        throw EProviderError(Pg::errorText(nullptr, conn));
    // One row at a time, so that the whole result is never held twice;
    // should the mode be refused, the rows come at once and are read alike.
    PQsetSingleRowMode(conn);

    Snapshot result;
    QList<std::pair<unsigned, int>> origins;
    QString failure;
    int columns = -1;
    // Runs until libpq returns null even after an error, because the connection takes no new
    // command before its results are used up. That is why a failure is noted and thrown only after
    // the loop.
    while (PGresult *raw = PQgetResult(conn)) {
        const Pg::Result r(raw);
        const ExecStatusType status = PQresultStatus(raw);
        // Rows, or the end of them; anything else (an error, a reply libpq
        // did not understand) fails the read rather than losing rows.
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            // Only the first error is kept; later results are still fetched but not read.
            if (failure.isEmpty())
                failure = Pg::errorText(raw, conn);
            continue;
        }
        // The first good result describes the columns, even if it has no rows: an empty SELECT
        // still sends one, so its definitions are filled in.
        if (columns < 0) {
            columns = PQnfields(raw);
            result = Snapshot(columns);
            for (int c = 0; c < columns; ++c) {
                const Oid type = PQftype(raw, c);
                TFieldDef def;
                def.name = QString::fromUtf8(PQfname(raw, c));
                def.dataType = pgFieldType(type);
                // For these two types the modifier is the declared length plus 4: varchar(40)
                // reports 44, giving 40. Without a declared length it is -1 and the size stays 0.
                if ((type == VarcharOid || type == BpcharOid) && PQfmod(raw, c) > 4)
                    def.size = PQfmod(raw, c) - 4;
                defs->append(def);
                origins.append({PQftable(raw, c), PQftablecol(raw, c)});
            }
        }
        for (int row = 0; row < PQntuples(raw); ++row) {
            const std::uint32_t slot = result.newSlot();
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(raw, row, c))
                    continue;
                const char *value = PQgetvalue(raw, row, c);
                const int size = PQgetlength(raw, row, c);
                // Relies on the definitions still holding what pgFieldType gave, so anything that
                // may alter them, such as describeOrigins, has to wait until the last row is read.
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
                    // In text form a bytea is escaped. The decoded copy is allocated by libpq and
                    // must go back through PQfreemem, once putBlob is done with it.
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
    // The error may come after some rows, when the definitions are already filled; they are
    // dropped along with the partial Snapshot.
    if (!failure.isEmpty()) {
        defs->clear();
        throw EProviderError(failure);
    }
    if (columns < 0) {
        defs->clear();
        throw EDatabaseError::forComponent(component, QStringLiteral("The statement returns no rows to show"));
    }
    // A row's result is allocated and freed for every row: give back what
    // the heap kept of them.
    malloc_trim(0);
    result.finishLoading();
    // Placed after the loop also because the connection is free for other commands only then.
    Pg::describeOrigins(conn, origins, defs);
    *rows = std::move(result);
}

// Expects a query that is already prepared, with its values bound, since exec() is called without
// any SQL text.
void readGeneric(QSqlQuery &q, const QString &component, QList<TFieldDef> *defs, Snapshot *rows)
{
    // Must be set before exec to take effect; the driver then need not keep rows already passed,
    // as each is copied once and not revisited.
    q.setForwardOnly(true);
    if (!q.exec())
        throw EProviderError::fromSql(q.lastError());
    if (!q.isSelect())
        throw EDatabaseError::forComponent(component, QStringLiteral("The statement returns no rows to show"));
    const QSqlRecord record = q.record();
    const int columns = int(record.count());
    for (int c = 0; c < columns; ++c) {
        const QSqlField f = record.field(c);
        TFieldDef def;
        def.name = f.name();
        def.dataType = typeFromMeta(f.metaType());
        // A driver that does not know the length reports a negative one, which becomes 0 here like
        // the length of any column that is not text.
        def.size = def.dataType == ftString && f.length() > 0 ? f.length() : 0;
        def.tableName = f.tableName();
        def.originName = f.tableName().isEmpty() ? QString() : f.name();
        def.required = f.requiredStatus() == QSqlField::Required;
        if (f.isAutoValue() && def.dataType == ftInteger)
            def.dataType = ftAutoInc;
        defs->append(def);
    }
    Snapshot result(columns);
    while (q.next()) {
        const std::uint32_t slot = result.newSlot();
        for (int c = 0; c < columns; ++c)
            result.putValue(slot, c, q.value(c));
    }
    // next() returns false at the end of the rows and on an error alike; only lastError tells a
    // complete read from one cut short.
    if (q.lastError().isValid())
        throw EProviderError::fromSql(q.lastError());
    // Lets the driver release the result set before the Snapshot is completed; the query itself
    // stays prepared and can be run again.
    q.finish();
    result.finishLoading();
    inferTypes(defs, result);
    *rows = std::move(result);
}

} // namespace SnapshotLoader
