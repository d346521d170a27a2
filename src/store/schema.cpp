/*
 * Builds a new SQLite file with the Groups table and fills it with generated rows.
 * createSqliteDatabase() first claims the file name, then writes table and rows in one
 * transaction; a failure after the claim closes the database and removes the file before the
 * exception goes on.
 */
#include "schema.h"
#include "errors.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace Schema {

QString groupsTableSql()
{
    // SQLite's column types do not refuse a value of another type: 'abc' would be kept as text in
    // an INTEGER column. The typeof checks turn it away, and datetime() gives NULL for text it
    // cannot read as a time.
    return QStringLiteral(
        "CREATE TABLE Groups (\n"
        "    ID         INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    GroupName  TEXT NOT NULL CHECK (typeof(GroupName) = 'text' AND length(GroupName) > 0),\n"
        "    UserID     INTEGER CHECK (UserID IS NULL OR typeof(UserID) = 'integer'),\n"
        "    CreateTime DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))\n"
        "               CHECK (CreateTime IS NULL OR (typeof(CreateTime) = 'text' AND datetime(CreateTime) IS NOT NULL)),\n"
        "    Remark     TEXT CHECK (Remark IS NULL OR typeof(Remark) = 'text'),\n"
        "    State      INTEGER NOT NULL DEFAULT 0 CHECK (typeof(State) = 'integer')\n"
        ")");
}

namespace {

struct Db
{
    sqlite3 *handle = nullptr;
    ~Db() { sqlite3_close(handle); }
    void exec(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(handle));
            // The message is SQLite's own allocation; it is copied to text above and must be freed
            // before the throw.
            sqlite3_free(error);
            throw EProviderError(text);
        }
    }
};

const char *const sampleNames[] = {
    "管理员", "开发组", "测试组", "市场部", "财务部", "人事部", "客服中心", "运维组",
    "Design", "Sales", "Support", "Research",
};

} // namespace

void createSqliteDatabase(const QString &path, long long rows)
{
    const QByteArray native = QFile::encodeName(path);
    // Claim the name first: O_EXCL refuses a file that exists, even one
    // created a moment ago by someone else. An empty file is an empty database.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // These throws stand outside the try block, so the cleanup below cannot remove a file this
    // call did not create.
    if (fd < 0) {
        if (errno == EEXIST)
            throw EDatabaseError(QStringLiteral("%1 already exists; it was left as it is").arg(path));
        throw EDatabaseError(QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    }
    ::close(fd);

    try {
        Db db;
        if (sqlite3_open_v2(native.constData(), &db.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw EProviderError(QString::fromUtf8(sqlite3_errmsg(db.handle)));
        // A new file that is removed on failure needs no crash safety while
        // it is filled.
        db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144");
        // One transaction covers the table and the rows; otherwise each INSERT would commit by
        // itself, which is far slower.
        db.exec("BEGIN");
        db.exec(groupsTableSql().toUtf8().constData());
        if (rows > 0) {
            sqlite3_stmt *stmt = nullptr;
            const char *sql = "INSERT INTO Groups (GroupName, UserID, CreateTime, Remark, State) VALUES (?, ?, ?, ?, ?)";
            if (sqlite3_prepare_v2(db.handle, sql, -1, &stmt, nullptr) != SQLITE_OK)
                throw EProviderError(QString::fromUtf8(sqlite3_errmsg(db.handle)));
            const qint64 base = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).toSecsSinceEpoch();
            const std::size_t nameCount = sizeof sampleNames / sizeof *sampleNames;
            // Row values follow from i. For i = 1 the name is the second sample with number 2,
            // UserID is 2, CreateTime is 97 seconds after the base, 2024-01-01 09:01:37, Remark is
            // set and State is 1. Remark is NULL when i is a multiple of 3.
            for (long long i = 0; i < rows; ++i) {
                const QByteArray name = QByteArray(sampleNames[i % nameCount]) + ' ' + QByteArray::number(i + 1);
                const QByteArray when = QDateTime::fromSecsSinceEpoch(base + i * 97, Qt::UTC)
                                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
                sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(stmt, 2, (i % 50) + 1);
                sqlite3_bind_text(stmt, 3, when.constData(), int(when.size()), SQLITE_TRANSIENT);
                if (i % 3 == 0)
                    sqlite3_bind_null(stmt, 4);
                else
                    sqlite3_bind_text(stmt, 4, "示例数据", -1, SQLITE_STATIC);
                sqlite3_bind_int64(stmt, 5, i % 3);
                if (sqlite3_step(stmt) != SQLITE_DONE) {
                    const QString text = QString::fromUtf8(sqlite3_errmsg(db.handle));
                    // sqlite3_close() refuses to close while a statement is open, so it is
                    // finalized first; the message is fetched before that.
                    sqlite3_finalize(stmt);
                    throw EProviderError(text);
                }
                // A stepped statement takes new bindings only after a reset.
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

} // namespace Schema
