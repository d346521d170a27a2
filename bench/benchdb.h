#pragma once

#include "store/schema.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

// Prints `usage` and ends the program when the arguments ask for help.
inline void answerHelp(const char *usage)
{
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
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

// A fresh database of `rows` generated groups in a temporary folder.
struct BenchDatabase
{
    explicit BenchDatabase(long long rows) : path(dir.filePath(QStringLiteral("Member.mdb")))
    {
        Schema::createSqliteDatabase(path, rows);
    }
    QTemporaryDir dir;
    QString path;
};
