#pragma once

#include "store/engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

// Prints `usage` and ends the program when the arguments ask for help;
// called before any application object exists, so that help needs no display.
inline void answerHelp(int argc, char *argv[], const char *usage)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::exit(0);
        }
}

// The value of `--name N` among the program's arguments, or `fallback`.
inline long long benchOption(const char *name, long long fallback)
{
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String(name))
            return args[i + 1].toLongLong();
    return fallback;
}

// Writes a file just made out to the disk, so that the first commit timed
// on it does not pay for writing the whole file (tens of milliseconds at a
// million rows).
inline void settle(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A fresh database of `rows` generated groups in a temporary folder.
struct BenchDatabase
{
    explicit BenchDatabase(long long rows) : path(dir.filePath(QStringLiteral("Member.mdb")))
    {
        Engine::create(QStringLiteral("SQLite"))->createSample(path, QString(), rows);
        settle(path);
    }
    QTemporaryDir dir;
    QString path;
};

// The floor: step through every row reading every column, storing nothing.
inline double stepLoop(const QString &path)
{
    QElapsedTimer t;
    t.start();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Groups", -1, &st, nullptr);
    long long sink = 0;
    const int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: sink += sqlite3_column_int64(st, c); break;
            case SQLITE_TEXT: sink += sqlite3_column_bytes(st, c) + sqlite3_column_text(st, c)[0]; break;
            default: break;
            }
        }
    sqlite3_finalize(st);
    sqlite3_close(db);
    const double s = t.nsecsElapsed() / 1e9;
    return sink == 42 ? s + 1e-12 : s;
}
