#include "sqliteengine.h"
#include "commandjob.h"
#include "errors.h"
#include "system.h"
#include "lockwait.h"
#include "snapshot.h"
#include "values.h"
#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <exception>
#include <optional>
#include <sqlite3.h>
#include <thread>

namespace {

// The native handle of an open connection of Qt's SQLite driver.
sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return nullptr;
    const QVariant h = db.driver()->handle();
    if (qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.data());
}

// What a file that SQLite cannot read is, when its header says so: the
// likeliest wrong file at a path named Member.mdb is an Access database.
QString foreignFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = file.read(19);
    if (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB")
        return QCoreApplication::translate("EDatabaseError", "an Access database (\"%1\")")
            .arg(QString::fromLatin1(head.mid(4, 15)));
    return QString();
}

bool stopRequested()
{
    const CommandJob *job = CommandJob::current();
    return job && job->stopRequested();
}

// SQLite's words for a failure with `code`: a lock wait the user stopped
// ends as SQLITE_BUSY, which is told as what it was, SQLite's "interrupted",
// not as the timeout's "database is locked".
QString wordsFor(int code, const QString &message)
{
    if ((code & 0xff) == SQLITE_BUSY && stopRequested())
        return QString::fromUtf8(sqlite3_errstr(SQLITE_INTERRUPT));
    return message;
}

QString errorOf(sqlite3 *db)
{
    return wordsFor(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

// A column's type from its declaration, by SQLite's own affinity rules
// (and DATE, TIME, BOOL, which it has no affinity for); `size` receives a
// text column's declared length.
TFieldType typeFromDeclaration(const QString &declared, int *size)
{
    const QString t = declared.toUpper();
    *size = 0;
    if (t.isEmpty())
        return ftUnknown;
    if (t.contains(QLatin1String("INT")))
        return ftInteger;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT"))) {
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
    return ftFloat;
}

// Columns without a declared type take the type of their first stored value.
void inferTypes(QList<TFieldDef> *defs, const Snapshot &rows)
{
    for (int c = 0; c < defs->size(); ++c) {
        TFieldDef &def = (*defs)[c];
        if (def.dataType != ftUnknown)
            continue;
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

void bind(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    struct
    {
        void null() { sqlite3_bind_null(stmt, index); }
        void integer(std::int64_t v) { sqlite3_bind_int64(stmt, index, v); }
        void real(double v) { sqlite3_bind_double(stmt, index, v); }
        void text(const char *data, std::size_t size) { sqlite3_bind_text64(stmt, index, data, size, SQLITE_TRANSIENT, SQLITE_UTF8); }
        void blob(const char *data, std::size_t size) { sqlite3_bind_blob64(stmt, index, data, size, SQLITE_TRANSIENT); }
        sqlite3_stmt *stmt;
        int index;
    } sink{stmt, index};
    StoredValue::from(value).visit(sink);
}

// A prepared statement, finalized when it goes.
struct Statement
{
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
    void finalize()
    {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
};

// Runs a PRAGMA that returns at most one integer.
int pragmaInteger(sqlite3 *db, const char *sql)
{
    Statement s;
    if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK)
        throw EProviderError(errorOf(db));
    int rc = sqlite3_step(s.stmt);
    const int value = rc == SQLITE_ROW ? sqlite3_column_int(s.stmt, 0) : 0;
    if (rc == SQLITE_ROW)
        rc = sqlite3_step(s.stmt);
    if (rc != SQLITE_DONE)
        throw EProviderError(errorOf(db));
    return value;
}

// The primary key's columns of a table of one of the connection's
// databases, in key order.
QStringList primaryKey(sqlite3 *db, const char *database, const char *table)
{
    Statement s;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1, ?2) WHERE pk > 0 ORDER BY pk", -1, &s.stmt,
                           nullptr) != SQLITE_OK)
        throw EProviderError(errorOf(db));
    sqlite3_bind_text(s.stmt, 1, table, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.stmt, 2, database, -1, SQLITE_TRANSIENT);
    QStringList key;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW)
        key.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, 0))));
    if (rc != SQLITE_DONE)
        throw EProviderError(errorOf(db));
    return key;
}

// A scan reads each page once: for its length the connection's page cache
// is held small, since what it would keep only adds to the peak memory.
class SmallPageCache
{
public:
    explicit SmallPageCache(sqlite3 *db) : m_db(db), m_size(pragmaInteger(db, "PRAGMA cache_size"))
    {
        pragmaInteger(db, "PRAGMA cache_size = 32");
    }
    ~SmallPageCache() noexcept(false)
    {
        const QByteArray restore = "PRAGMA cache_size = " + QByteArray::number(m_size);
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

QString SqliteEngine::qtDriver() const
{
    return QStringLiteral("QSQLITE");
}

const Engine::Dialect &SqliteEngine::dialect() const
{
    static const Dialect d{QStringLiteral("%1 IS ?"), QString(), false};
    return d;
}

// Waits for another process's lock up to the command timeout, sleeping a
// little longer each time, unless the user stops waiting.
int SqliteEngine::busyHandler(void *self, int count)
{
    auto *e = static_cast<SqliteEngine *>(self);
    if (count == 0)
        e->m_waitClock.start();
    const qint64 left = qint64(e->m_lockWait->timeoutSeconds()) * 1000 - e->m_waitClock.elapsed();
    if (left <= 0 || stopRequested())
        return 0;
    const int step = count < 10 ? 1 + count * 2 : 25;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, step)));
    return 1;
}

void SqliteEngine::open(QSqlDatabase &db, const QString &path, const QString &, std::shared_ptr<LockWait> lockWait)
{
    // The path as the system writes it (backslashes on Windows).
    const QString context = EDatabaseError::openingText(QDir::toNativeSeparators(path));
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        throw EDatabaseError(
            EDatabaseError::composed(QCoreApplication::translate("EDatabaseError", "the data source must be an "
                                                                                   "absolute file path"),
                                     context));
    m_lockWait = std::move(lockWait);

    // As a URI with mode=rw SQLite never creates a missing file. The path is
    // percent-encoded so that '#', '?' or '%' in it cannot end the path part.
    const QString uri = QStringLiteral("file:")
        + QString::fromLatin1(QUrl::toPercentEncoding(QDir::fromNativeSeparators(path), "/"))
        + QStringLiteral("?mode=rw");
    db.setDatabaseName(uri);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db.close();
        throw EProviderError::inContext(errorText(error), context);
    }
    // Other processes share the file; a briefly locked file makes us wait.
    if (sqlite3 *handle = handleOf(db))
        sqlite3_busy_handler(handle, &SqliteEngine::busyHandler, this);
    // Opening is lazy: read the schema now, so that a file that is not a
    // database fails here and not at the first query.
    QSqlQuery probe(db);
    if (probe.exec(QStringLiteral("PRAGMA schema_version"))) {
        probe.finish();
        return;
    }
    const QSqlError error = probe.lastError();
    probe = QSqlQuery();
    db.close();
    const QString format = foreignFormat(path);
    if (!format.isEmpty())
        throw EProviderError::inContext(QCoreApplication::translate("EDatabaseError",
                                                                    "the file is %1, which this program cannot "
                                                                    "open; convert it with groups-initdb --from "
                                                                    "\"%2\" NEW-FILE, then put NEW-FILE in its place")
                                            .arg(format, path),
                                        context);
    throw EProviderError::inContext(errorText(error), context);
}

QString SqliteEngine::errorText(const QSqlError &error) const
{
    bool known = false;
    const int code = error.nativeErrorCode().toInt(&known);
    const QString text = Engine::errorText(error);
    return known ? wordsFor(code, text) : text;
}

std::function<void()> SqliteEngine::canceller(const QSqlDatabase &db) const
{
    // A lock wait ends at the busy handler's next look at the job's stop
    // flag; a statement that runs ends with SQLITE_INTERRUPT.
    sqlite3 *handle = handleOf(db);
    return [handle] {
        if (handle)
            sqlite3_interrupt(handle);
    };
}

bool SqliteEngine::sessionLost(const QSqlDatabase &db) const
{
    // Another process may have moved a new file into place, or removed the
    // file: the handle then reaches a file no one else sees.
    sqlite3 *handle = handleOf(db);
    int moved = 0;
    return handle && sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
}

void SqliteEngine::read(const QSqlDatabase &db, const QString &sql, const QList<TParameter> &parameters,
                        const QString &component, QList<TFieldDef> *defs, Snapshot *rows) const
{
    sqlite3 *handle = handleOf(db);
    if (!handle)
        throw EDatabaseError::forComponent(component, EDatabaseError::notOpenText());
    commandStarts(db);
    const QByteArray text = sql.toUtf8();
    Statement s;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &s.stmt, &tail) != SQLITE_OK)
        throw EProviderError(errorOf(handle));
    if (!s.stmt)
        throw EDatabaseError::forComponent(component, EDatabaseError::emptySqlText());
    if (tail && !QByteArray(tail).trimmed().isEmpty() && QByteArray(tail).trimmed() != ";")
        throw EDatabaseError::forComponent(component, EDatabaseError::oneStatementText());
    const int columns = sqlite3_column_count(s.stmt);
    if (columns == 0)
        throw EDatabaseError::forComponent(component, EDatabaseError::noRowsText());
    for (const TParameter &p : parameters) {
        const int index = sqlite3_bind_parameter_index(s.stmt, (QLatin1Char(':') + p.name).toUtf8().constData());
        if (index != 0)
            bind(s.stmt, index, p.value);
    }

    QHash<QString, QStringList> keys; // per "database.table"
    for (int c = 0; c < columns; ++c) {
        TFieldDef def;
        def.name = QString::fromUtf8(sqlite3_column_name(s.stmt, c));
        def.dataType = typeFromDeclaration(QString::fromUtf8(sqlite3_column_decltype(s.stmt, c)), &def.size);
        if (const char *table = sqlite3_column_table_name(s.stmt, c)) {
            const char *database = sqlite3_column_database_name(s.stmt, c);
            def.tableName = QString::fromUtf8(table);
            def.originName = QString::fromUtf8(sqlite3_column_origin_name(s.stmt, c));
            int autoInc = 0;
            if (sqlite3_table_column_metadata(handle, database, table, sqlite3_column_origin_name(s.stmt, c), nullptr,
                                              nullptr, nullptr, nullptr, &autoInc) == SQLITE_OK
                && autoInc && def.dataType == ftInteger)
                def.dataType = ftAutoInc;
            const QString qualified = QString::fromUtf8(database) + QLatin1Char('.') + def.tableName;
            if (!keys.contains(qualified))
                keys.insert(qualified, primaryKey(handle, database, table));
            def.tableKey = keys.value(qualified);
        }
        defs->append(def);
    }

    Snapshot result(columns);
    std::optional<SmallPageCache> smallCache(std::in_place, handle);
    // Rows read so far, for a waiter that tells working from waiting.
    CommandJob *job = CommandJob::current();
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        const std::uint32_t slot = result.newSlot();
        if (job)
            job->setRowsRead(qint64(slot) + 1);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(s.stmt, c)) {
            case SQLITE_INTEGER:
                result.putInteger(slot, c, sqlite3_column_int64(s.stmt, c));
                break;
            case SQLITE_FLOAT:
                result.putReal(slot, c, sqlite3_column_double(s.stmt, c));
                break;
            case SQLITE_TEXT: {
                const char *value = reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, c));
                result.putText(slot, c, value, std::uint32_t(sqlite3_column_bytes(s.stmt, c)));
                break;
            }
            case SQLITE_BLOB: {
                const char *blob = static_cast<const char *>(sqlite3_column_blob(s.stmt, c));
                result.putBlob(slot, c, blob, std::uint32_t(sqlite3_column_bytes(s.stmt, c)));
                break;
            }
            default:
                break; // NULL: the new slot is NULL already
            }
        }
    }
    if (rc != SQLITE_DONE)
        throw EProviderError(errorOf(handle));
    // Finalized before anything else: no read lock stays behind.
    s.finalize();
    smallCache.reset();
    // The pages just read stay in the connection's cache otherwise, and what
    // was freed on the heap stays with the process.
    sqlite3_db_release_memory(handle);
    Pages::returnFreed();
    result.finishLoading();
    inferTypes(defs, result);
    *rows = std::move(result);
}
