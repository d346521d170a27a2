// A table brought from another database into a new SQLite file: made
// beside the file's path, checked, and moved into place only whole.

#include "sqliteengine.h"
#include "errors.h"
#include "import.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Import::quoted;
using Import::quotedList;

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

QString createTable(const Import::Table &t)
{
    QStringList parts;
    const bool inlineKey = t.primaryKey.size() == 1;
    for (const Import::Column &c : t.columns) {
        QString part = quoted(c.name) + QLatin1Char(' ');
        if (inlineKey && t.primaryKey.first() == c.name && c.kind == Import::Kind::Integer) {
            // The row's own number: an AUTOINCREMENT key goes on after the
            // highest ever stored, as the other database's would.
            part += c.autoIncrement ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                    : QStringLiteral("INTEGER PRIMARY KEY");
        } else {
            part += QLatin1String(declaredType(c.kind));
            if (c.notNull)
                part += QStringLiteral(" NOT NULL");
        }
        parts.append(part);
    }
    const auto isRowNumber = [&](const Import::Column &c) {
        return c.name == t.primaryKey.first() && c.kind == Import::Kind::Integer;
    };
    const bool keyDone = inlineKey && std::any_of(t.columns.begin(), t.columns.end(), isRowNumber);
    if (!t.primaryKey.isEmpty() && !keyDone)
        parts.append(QStringLiteral("PRIMARY KEY (%1)").arg(quotedList(t.primaryKey)));
    for (const QStringList &u : t.unique)
        parts.append(QStringLiteral("UNIQUE (%1)").arg(quotedList(u)));
    return QStringLiteral("CREATE TABLE %1 (\n    %2\n)").arg(quoted(t.name), parts.join(QStringLiteral(",\n    ")));
}

struct Db
{
    sqlite3 *handle = nullptr;
    ~Db() { sqlite3_close(handle); }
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

void bind(const Db &db, sqlite3_stmt *stmt, int i, const QVariant &v)
{
    int rc = SQLITE_OK;
    if (v.isNull()) {
        rc = sqlite3_bind_null(stmt, i);
    } else {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt, i, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            rc = sqlite3_bind_int64(stmt, i, v.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(stmt, i, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(stmt, i, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, i, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        db.fail();
}

QVariant column(sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                          sqlite3_column_bytes(stmt, i)));
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i)));
    default:
        return QVariant();
    }
}

void syncFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        throw EDatabaseError(QString::fromLocal8Bit(strerror(e)));
    }
    ::close(fd);
}

} // namespace

void SqliteEngine::createFrom(const QString &dataSource, const QString &, const Import::Table &table,
                              const Import::Rows &rows, const std::function<void(qint64)> &progress) const
{
    const QString path = dataSource;
    if (!QDir::isAbsolutePath(path))
        throw EDatabaseError(QCoreApplication::translate("Sample", "the data source must be an absolute file path"));
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw EDatabaseError(
            QCoreApplication::translate("Sample", "%1 already exists; it was left as it is").arg(path));

    // Made beside the path, in the same folder, and linked to the path only
    // once it is whole and checked: the path never names half a database.
    QByteArray partial = QFile::encodeName(path) + ".partial-XXXXXX";
    const int fd = ::mkstemp(partial.data());
    if (fd < 0)
        throw EDatabaseError(QCoreApplication::translate("Sample", "Cannot create %1: %2")
                                 .arg(path, QString::fromLocal8Bit(strerror(errno))));
    ::fchmod(fd, 0644);
    ::close(fd);
    try {
        std::vector<QByteArray> stored;
        {
            Db db;
            if (sqlite3_open_v2(partial.constData(), &db.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
                db.fail();
            // A file that is removed on failure needs no crash safety while
            // it is filled; it is synced before it is kept.
            db.exec(QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144"));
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
            rows([&](const QVariantList &values) {
                if (values.size() != table.columns.size())
                    throw EDatabaseError(QCoreApplication::translate("Sample", "a row has %1 values for %2 columns")
                                             .arg(values.size())
                                             .arg(table.columns.size()));
                for (int i = 0; i < values.size(); ++i)
                    bind(db, insert.stmt, i + 1, values[i]);
                if (sqlite3_step(insert.stmt) != SQLITE_DONE)
                    db.fail();
                sqlite3_reset(insert.stmt);
                stored.push_back(Import::digest(values));
                if (progress && stored.size() % 1000 == 0)
                    progress(qint64(stored.size()));
            });
            db.exec(QStringLiteral("COMMIT"));
            db.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));

            // Every value read back as it was stored.
            Statement select;
            const QByteArray read = QStringLiteral("SELECT %1 FROM %2")
                                        .arg(names.join(QStringLiteral(", ")), quoted(table.name))
                                        .toUtf8();
            if (sqlite3_prepare_v2(db.handle, read.constData(), -1, &select.stmt, nullptr) != SQLITE_OK)
                db.fail();
            std::vector<QByteArray> readBack;
            readBack.reserve(stored.size());
            int rc;
            QVariantList values(table.columns.size());
            while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
                for (int i = 0; i < values.size(); ++i)
                    values[i] = column(select.stmt, i);
                readBack.push_back(Import::digest(values));
            }
            if (rc != SQLITE_DONE)
                db.fail();
            std::sort(stored.begin(), stored.end());
            std::sort(readBack.begin(), readBack.end());
            if (stored != readBack)
                throw EDatabaseError(QCoreApplication::translate("Sample",
                                                                 "the new database does not read back what "
                                                                 "was stored in it; nothing was kept"));
        }
        if (progress)
            progress(qint64(stored.size()));
        syncFile(partial);
        // link() never replaces a file that came meanwhile.
        if (::link(partial.constData(), QFile::encodeName(path).constData()) != 0) {
            if (errno == EEXIST)
                throw EDatabaseError(
                    QCoreApplication::translate("Sample", "%1 already exists; it was left as it is").arg(path));
            throw EDatabaseError(QCoreApplication::translate("Sample", "Cannot create %1: %2")
                                     .arg(path, QString::fromLocal8Bit(strerror(errno))));
        }
        ::unlink(partial.constData());
        syncFile(QFile::encodeName(QFileInfo(path).absolutePath()));
    } catch (...) {
        ::unlink(partial.constData());
        throw;
    }
}
