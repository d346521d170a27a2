#pragma once

#include "store/engine.h"
#include "testbackend.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <sqlite3.h>
#include <thread>

// Test databases on SQLite: a file in the test's fresh folder, and the
// other process a handle of SQLite's own on it.
class SqliteTestBackend : public TestBackend
{
public:
    ~SqliteTestBackend() override { sqlite3_close(m_other); }

    void create(const QString &folder, const QString &fileName, long long rows) override
    {
        m_path = QDir(folder).filePath(fileName);
        Engine::create(QStringLiteral("SQLite"))->createSample(m_path, QString(), rows);
    }
    QString connectionString() const override { return connectionStringFor(m_path); }
    QString path() const override { return m_path; }

    // A path holding ";" or a double quote is quoted, quotes doubled.
    static QString connectionStringFor(QString source, const QString &provider = QStringLiteral("SQLite"))
    {
        if (source.contains(QLatin1Char(';')) || source.contains(QLatin1Char('"')))
            source = QLatin1Char('"') + source.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
        return QStringLiteral("Provider=%1;Data Source=%2;Persist Security Info=False").arg(provider, source);
    }

    bool run(const QString &sql, QStringList *firstColumn, QString *error, int busyMs) override
    {
        if (!m_other)
            sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_other, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_other, busyMs < 0 ? 5000 : busyMs);
        const QByteArray text = sql.toUtf8();
        const char *next = text.constData();
        bool ok = true;
        // Statement by statement, so that a query's rows can be read.
        while (ok && next && *next) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(m_other, next, -1, &st, &next) != SQLITE_OK) {
                ok = false;
                break;
            }
            if (!st)
                continue; // white space or a comment
            int step;
            while ((step = sqlite3_step(st)) == SQLITE_ROW)
                if (firstColumn) {
                    const unsigned char *t = sqlite3_column_text(st, 0);
                    firstColumn->append(t ? QString::fromUtf8(reinterpret_cast<const char *>(t)) : QStringLiteral("<NULL>"));
                }
            ok = step == SQLITE_DONE;
            sqlite3_finalize(st);
        }
        if (!ok && error)
            *error = QString::fromUtf8(sqlite3_errmsg(m_other));
        return ok;
    }
    void rollback() override
    {
        if (m_other && !sqlite3_get_autocommit(m_other))
            sqlite3_exec(m_other, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void reopen() override
    {
        sqlite3_close(m_other);
        m_other = nullptr;
    }

    QString listSql() const override { return QStringLiteral("SELECT * FROM Groups"); } // a file reads in key order
    QString refusal(const QString &rule) const override
    {
        return rule == QLatin1String("not null") ? QStringLiteral("NOT NULL constraint failed")
                                                 : QStringLiteral("CHECK constraint failed");
    }
    QString exclusively(const QString &sql) const override
    {
        return QStringLiteral("BEGIN EXCLUSIVE; %1COMMIT").arg(sql.isEmpty() ? QString() : sql + QStringLiteral("; "));
    }

    // Another process's exclusive lock on the file, held for `ms` from a
    // thread of its own; returns once the lock is taken. The thread is
    // joined when the result goes, also when a failed check returns early.
    static std::jthread holdExclusively(const QString &path, int ms)
    {
        std::atomic<bool> locked{false};
        std::jthread holder([path, ms, &locked] {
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

private:
    QString m_path;
    sqlite3 *m_other = nullptr;
};
