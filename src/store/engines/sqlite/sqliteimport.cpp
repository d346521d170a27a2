// A table brought from another database into a new SQLite file: made
// beside the file's path, checked, and moved into place only whole.

#include "sqliteengine.h"
#include "errors.h"
#include "import.h"
#include "system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

namespace {

using Import::quoted;
using Import::quotedList;

// SQLite derives the column's affinity from these names. DATETIME holds none of the words it looks
// for and so gets NUMERIC affinity: a text such as 2024-01-05 10:00:00 is no number and stays
// text. A decimal 1.10 in a TEXT column keeps its last zero, which NUMERIC would drop.
const char *declaredType(Import::Kind kind)
{
    switch (kind) {
    case Import::Kind::Integer:
        return "INTEGER";
    case Import::Kind::Real:
        return "REAL";
    case Import::Kind::DateTime:
        return "DATETIME";
    case Import::Kind::Blob:
        return "BLOB";
    case Import::Kind::Decimal: // exact: as text, which no affinity turns into a real
    case Import::Kind::Text:
        break;
    }
    return "TEXT";
}

// The engine's words for the local date and time, to the second, and for
// today at midnight.
QString defaultClause(const Import::Default &d)
{
    // Modifiers apply from left to right, so 'start of day' comes after 'localtime'. At 23:30 UTC
    // on the 5th, two hours east, this gives 00:00 on the 6th; the other order would give 02:00 on
    // the 5th. SQLite takes an expression as a default only in parentheses.
    return Import::defaultClause(d, QStringLiteral("(datetime('now', 'localtime'))"), QStringLiteral("(datetime('now', 'localtime', 'start of day'))"));
}

QString createTable(const Import::Table &t)
{
    QStringList parts;
    const bool inlineKey = t.primaryKey.size() == 1;
    for (const Import::Column &c : t.columns) {
        QString part = quoted(c.name) + QLatin1Char(' ');
        // A column becomes the rowid only when declared as INTEGER PRIMARY KEY, and AUTOINCREMENT
        // is allowed nowhere else. Such a column is never NULL and ignores a default, so neither
        // clause is written for it.
        if (inlineKey && t.primaryKey.first() == c.name && c.kind == Import::Kind::Integer) {
            // The row's own number: an AUTOINCREMENT key goes on after the
            // highest ever stored, as the other database's would.
            part += c.autoIncrement ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                    : QStringLiteral("INTEGER PRIMARY KEY");
        } else {
            part += QLatin1String(declaredType(c.kind));
            part += defaultClause(c.defaultValue);
            if (c.notNull)
                part += QStringLiteral(" NOT NULL");
        }
        parts.append(part);
    }
    const auto isRowNumber = [&](const Import::Column &c) {
        return c.name == t.primaryKey.first() && c.kind == Import::Kind::Integer;
    };
    // Tells whether the key already stands in its column, as a second PRIMARY KEY would be
    // refused. A key of (A, B), or a single text key, gets the clause below instead. isRowNumber
    // reads the first key name, so inlineKey is tested before it: the key list may be empty.
    const bool keyDone = inlineKey && std::any_of(t.columns.begin(), t.columns.end(), isRowNumber);
    if (!t.primaryKey.isEmpty() && !keyDone)
        parts.append(QStringLiteral("PRIMARY KEY (%1)").arg(quotedList(t.primaryKey)));
    for (const QStringList &u : t.unique)
        parts.append(QStringLiteral("UNIQUE (%1)").arg(quotedList(u)));
    return QStringLiteral("CREATE TABLE %1 (\n    %2\n)").arg(quoted(t.name), parts.join(QStringLiteral(",\n    ")));
}

// Closes the connection on leaving its scope. sqlite3_close refuses while a statement is
// unfinalized, so a Statement has to be declared after its Db and thus go first.
struct Db
{
    sqlite3 *handle = nullptr;
    ~Db() { sqlite3_close(handle); }
    // Reads the handle's latest error, so it must come before any further SQLite call on that
    // handle.
    [[noreturn]] void fail() const { throw EProviderError(QString::fromUtf8(sqlite3_errmsg(handle))); }
    void exec(const QString &sql) const
    {
        char *error = nullptr;
        if (sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(handle));
            sqlite3_free(error);
            throw EProviderError(text);
        }
    }
};

struct Statement
{
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// The row's values stay the row's until the statement has run.
int bind(sqlite3_stmt *stmt, int i, const Import::Value &v)
{
    switch (v.tag) {
    case Import::Value::Null:
        return sqlite3_bind_null(stmt, i);
    case Import::Value::Integer:
        return sqlite3_bind_int64(stmt, i, v.integer);
    case Import::Value::Real:
        return sqlite3_bind_double(stmt, i, v.real);
    case Import::Value::Text:
        return sqlite3_bind_text64(stmt, i, v.data, sqlite3_uint64(v.size), SQLITE_STATIC, SQLITE_UTF8);
    case Import::Value::Blob:
        // A blob of no bytes is still no NULL.
        return v.size ? sqlite3_bind_blob64(stmt, i, v.data, sqlite3_uint64(v.size), SQLITE_STATIC)
                      : sqlite3_bind_zeroblob(stmt, i, 0);
    }
    return SQLITE_MISUSE;
}

// Goes by the type each value is stored as, not by the column's declared type, so a value that
// affinity converted enters the read-back checksum in its converted form.
void appendColumn(Import::Row &row, sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        row.appendInteger(sqlite3_column_int64(stmt, i));
        break;
    case SQLITE_FLOAT:
        row.appendReal(sqlite3_column_double(stmt, i));
        break;
    case SQLITE_TEXT: {
        // sqlite3_column_bytes comes after sqlite3_column_text, in a statement of its own, so that
        // it measures the UTF-8 form. The explicit length keeps text with zero bytes whole.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        row.appendText(QByteArrayView(text, sqlite3_column_bytes(stmt, i)));
        break;
    }
    case SQLITE_BLOB: {
        const auto *blob = static_cast<const char *>(sqlite3_column_blob(stmt, i));
        row.appendBlob(QByteArrayView(blob, sqlite3_column_bytes(stmt, i)));
        break;
    }
    default:
        row.appendNull();
    }
}

} // namespace

// Fills a file beside the path, reads it back, closes it, syncs it and only then gives it the
// final name. A throw on the way, once that file is made, leads to the catch blocks, which remove
// it.
void SqliteEngine::createFrom(const QString &dataSource, const QString &, const Import::Table &table,
                              const Import::Rows &rows, const std::function<void(qint64)> &progress,
                              Import::Stop *stop) const
{
    const QString path = dataSource;
    if (!QDir::isAbsolutePath(path))
        throw EDatabaseError(QCoreApplication::translate("Sample", "the data source must be an absolute file path"));
    // exists() follows a link and is false when its target is gone, so a dangling link needs the
    // second test.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw EDatabaseError(
            QCoreApplication::translate("Sample", "%1 already exists; it was left as it is").arg(path));

    // Made beside the path, in the same folder, and given the path's name
    // only once it is whole and checked: the path never names half a
    // database.
    QString error;
    const QString partialPath = NewFile::beside(path, &error);
    if (partialPath.isEmpty())
        throw EDatabaseError(QCoreApplication::translate("Sample", "Cannot create %1: %2").arg(path, error));
    const QByteArray partial = partialPath.toUtf8();
    try {
        qint64 total = 0;
        {
            // This block ends before the sync: the statements, the interrupt and the handle go in
            // that order, so the file is closed when it is synced and moved.
            Db db;
            if (sqlite3_open_v2(partial.constData(), &db.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
                db.fail();
            // A stop asked for from another thread ends a step under way.
            if (stop)
                stop->setInterrupt([handle = db.handle] { sqlite3_interrupt(handle); });
            // Declared after db, so it runs before the handle closes: sqlite3_interrupt must not
            // be called on a closed connection.
            const auto noInterrupt = qScopeGuard([stop] {
                if (stop)
                    stop->setInterrupt({});
            });
            // A file that is removed on failure needs no crash safety while
            // it is filled; it is synced before it is kept.
            db.exec(QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -16384"));
            // One transaction spans all the rows; with the journal off it cannot be rolled back,
            // so a failure costs the whole file.
            db.exec(QStringLiteral("BEGIN"));
            db.exec(createTable(table));
            QStringList names, marks;
            for (const Import::Column &c : table.columns) {
                names.append(quoted(c.name));
                marks.append(QStringLiteral("?"));
            }
            Statement insert;
            const QByteArray sql
                = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(table.name), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                      .toUtf8();
            if (sqlite3_prepare_v2(db.handle, sql.constData(), -1, &insert.stmt, nullptr) != SQLITE_OK)
                db.fail();
            Import::Checksum stored;
            rows([&](const Import::Row &values) {
                if (stop && stop->requested())
                    throw EStoppedError(Import::stoppedText());
                // sqlite3_reset keeps the bindings, so with 2 values for 3 columns the third would
                // silently repeat the row before.
                if (values.size() != table.columns.size())
                    throw EDatabaseError(QCoreApplication::translate("Sample", "a row has %1 values for %2 columns")
                                             .arg(values.size())
                                             .arg(table.columns.size()));
                for (int i = 0; i < values.size(); ++i)
                    if (bind(insert.stmt, i + 1, values[i]) != SQLITE_OK)
                        db.fail();
                // The count passed to refusal is of the rows stored before this one: 0 when the
                // first row is refused.
                if (sqlite3_step(insert.stmt) != SQLITE_DONE)
                    throw EDatabaseError(Import::refusal(table, values, stored.rows(),
                                                         QString::fromUtf8(sqlite3_errmsg(db.handle))));
                sqlite3_reset(insert.stmt);
                stored.add(values);
                if (progress && stored.rows() % 1000 == 0)
                    progress(stored.rows());
            });
            db.exec(QStringLiteral("COMMIT"));
            // The journal mode cannot change inside a transaction, hence after COMMIT.
            db.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));

            // Every value read back as it was stored.
            Statement select;
            const QByteArray read = QStringLiteral("SELECT %1 FROM %2")
                                        .arg(names.join(QStringLiteral(", ")), quoted(table.name))
                                        .toUtf8();
            if (sqlite3_prepare_v2(db.handle, read.constData(), -1, &select.stmt, nullptr) != SQLITE_OK)
                db.fail();
            Import::Checksum readBack;
            Import::Row values;
            const int columns = int(table.columns.size());
            int rc;
            // A stop leaves rc at SQLITE_ROW, so the check below throws and the catch block turns
            // that into EStoppedError. Once SQLITE_DONE is reached, a stop alone no longer undoes
            // the work.
            while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW && !(stop && stop->requested())) {
                values.clear();
                for (int i = 0; i < columns; ++i)
                    appendColumn(values, select.stmt, i);
                readBack.add(values);
            }
            if (rc != SQLITE_DONE)
                db.fail();
            if (stored != readBack)
                throw EDatabaseError(QCoreApplication::translate("Sample",
                                                                 "the new database does not read back what "
                                                                 "was stored in it; nothing was kept"));
            total = stored.rows();
        }
        // Gives the exact end count: 2500 rows report 1000, 2000 and then 2500.
        if (progress)
            progress(total);
        if (!NewFile::sync(partialPath, &error))
            throw EDatabaseError(error);
        // The path may have come into being since the first test, so Exists is handled again here.
        switch (NewFile::place(partialPath, path, &error)) {
        case NewFile::Result::Done:
            break;
        case NewFile::Result::Exists:
            throw EDatabaseError(
                QCoreApplication::translate("Sample", "%1 already exists; it was left as it is").arg(path));
        case NewFile::Result::Failed:
            throw EDatabaseError(QCoreApplication::translate("Sample", "Cannot create %1: %2").arg(path, error));
        }
    } catch (const EDatabaseError &) {
        QFile::remove(partialPath);
        // A step the stop interrupted fails in the database's words.
        if (stop && stop->requested())
            throw EStoppedError(Import::stoppedText());
        throw;
    } catch (...) {
        // Failures of other types, such as std::bad_alloc, pass on unchanged, even after a stop.
        QFile::remove(partialPath);
        throw;
    }
}
