// groups-initdb [--rows N] PATH: creates a new database holding Groups.

#include "store/errors.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QString usage = QStringLiteral("usage: groups-initdb [--rows N] PATH\n");
    QStringList args = app.arguments().mid(1);
    long long rows = 0;
    QString path;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows")) {
            bool ok = false;
            rows = i + 1 < args.size() ? args[i + 1].toLongLong(&ok) : 0;
            if (!ok || rows < 0) {
                err << "groups-initdb: --rows takes a whole number of 0 or more\n" << usage;
                return 2;
            }
            ++i;
        } else if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            QTextStream(stdout) << usage;
            return 0;
        } else if (args[i].startsWith(QLatin1String("--")) || !path.isEmpty()) {
            err << "groups-initdb: unexpected argument " << args[i] << '\n' << usage;
            return 2;
        } else {
            path = args[i];
        }
    }
    if (path.isEmpty()) {
        err << usage;
        return 2;
    }
    try {
        Schema::createSqliteDatabase(QDir::current().absoluteFilePath(path), rows);
    } catch (const Exception &e) {
        err << "groups-initdb: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
