#pragma once

#include "store/connection.h"
#include "store/query.h"
#include "store/schema.h"

#include <QDir>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <atomic>
#include <sqlite3.h>
#include <thread>

// A real SQLite database file in a fresh temporary folder, and a second,
// independent handle on it that plays "another process".
class TestDb
{
public:
    explicit TestDb(long long rows = 0, const QString &fileName = QStringLiteral("Member.mdb"))
    {
        path = dir.filePath(fileName);
        Schema::createSqliteDatabase(path, rows);
    }
    ~TestDb() { sqlite3_close(other); }

    QString connectionString() const { return connectionStringFor(path); }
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
        sqlite3_close(other);
        other = nullptr;
    }

    QTemporaryDir dir;
    QString path;

private:
    void ensureOther()
    {
        if (!other)
            sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(other, 5000);
    }
    sqlite3 *other = nullptr;
};
