// The sample database on SQLite: a new file holding Groups.

#include "sqliteengine.h"
#include "errors.h"
#include "sample.h"

#include "system.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace {

// The table as the program expects it. The database enforces the types:
// what it refuses, it refuses with its own message.
const char groupsTable[] =
    "CREATE TABLE Groups (\n"
    "    ID         INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    GroupName  TEXT NOT NULL CHECK (typeof(GroupName) = 'text' AND length(GroupName) > 0),\n"
    "    UserID     INTEGER CHECK (UserID IS NULL OR typeof(UserID) = 'integer'),\n"
    "    CreateTime DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))\n"
    "               CHECK (CreateTime IS NULL OR (typeof(CreateTime) = 'text' AND datetime(CreateTime) IS NOT NULL)),\n"
    "    Remark     TEXT CHECK (Remark IS NULL OR typeof(Remark) = 'text'),\n"
    "    State      INTEGER NOT NULL DEFAULT 0 CHECK (typeof(State) = 'integer')\n"
    ")";

struct Db
{
    sqlite3 *handle = nullptr;
    ~Db() { sqlite3_close(handle); }
    void exec(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(handle));
            sqlite3_free(error);
            throw EProviderError(text);
        }
    }
};

} // namespace

void SqliteEngine::createSample(const QString &dataSource, const QString &, long long rows) const
{
    const QString path = dataSource;
    if (!QDir::isAbsolutePath(path))
        throw EDatabaseError(QCoreApplication::translate("Sample", "the data source must be an absolute file path"));
    const QByteArray native = path.toUtf8(); // sqlite3_open_v2 takes UTF-8 on every system
    // Claim the name first: a file that exists is refused, even one
    // created a moment ago by someone else. An empty file is an empty database.
    QString error;
    switch (NewFile::claim(path, &error)) {
    case NewFile::Result::Done:
        break;
    case NewFile::Result::Exists:
        throw EDatabaseError(QCoreApplication::translate("Sample", "%1 already exists; it was left as it is").arg(path));
    case NewFile::Result::Failed:
        throw EDatabaseError(QCoreApplication::translate("Sample", "Cannot create %1: %2").arg(path, error));
    }

    try {
        Db db;
        if (sqlite3_open_v2(native.constData(), &db.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw EProviderError(QString::fromUtf8(sqlite3_errmsg(db.handle)));
        // A new file that is removed on failure needs no crash safety while
        // it is filled.
        db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144");
        db.exec("BEGIN");
        db.exec(groupsTable);
        if (rows > 0) {
            sqlite3_stmt *stmt = nullptr;
            const char *sql = "INSERT INTO Groups (GroupName, UserID, CreateTime, Remark, State) VALUES (?, ?, ?, ?, ?)";
            if (sqlite3_prepare_v2(db.handle, sql, -1, &stmt, nullptr) != SQLITE_OK)
                throw EProviderError(QString::fromUtf8(sqlite3_errmsg(db.handle)));
            for (long long i = 0; i < rows; ++i) {
                const Sample::Row row = Sample::row(i);
                sqlite3_bind_text(stmt, 1, row.name.constData(), int(row.name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(stmt, 2, row.userId);
                sqlite3_bind_text(stmt, 3, row.createTime.constData(), int(row.createTime.size()), SQLITE_TRANSIENT);
                if (row.remark)
                    sqlite3_bind_text(stmt, 4, row.remark, -1, SQLITE_STATIC);
                else
                    sqlite3_bind_null(stmt, 4);
                sqlite3_bind_int64(stmt, 5, row.state);
                if (sqlite3_step(stmt) != SQLITE_DONE) {
                    const QString text = QString::fromUtf8(sqlite3_errmsg(db.handle));
                    sqlite3_finalize(stmt);
                    throw EProviderError(text);
                }
                sqlite3_reset(stmt);
            }
            sqlite3_finalize(stmt);
        }
        db.exec("COMMIT");
        db.exec("PRAGMA journal_mode = DELETE");
    } catch (...) {
        QFile::remove(path); // never leave a half-made database behind
        throw;
    }
}
