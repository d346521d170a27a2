// groups-initdb [--rows N] PATH
// groups-initdb [--rows N] --connection STRING
// Creates a new database file holding Groups, or the table Groups in the
// database that a connection string names, on any engine built in.

#include "store/connectionstring.h"
#include "store/engine.h"
#include "store/errors.h"
#include "l10n/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Translations::install();
    QTextStream err(stderr);
    const QString usage = QCoreApplication::translate("groups-initdb", "usage: groups-initdb [--rows N] PATH\n"
                             "       groups-initdb [--rows N] --connection \"Provider=NAME;Data Source=…\"\n"
                             "Makes a new database holding the table Groups with N sample rows: a file at PATH,\n"
                             "or the table in the database that the connection string names.\n"
                             "NAME is one of: %1\n")
                              .arg(Engine::providers().join(QStringLiteral(", ")));
    QStringList args = app.arguments().mid(1);
    long long rows = 0;
    QString path, connection;
    bool haveConnection = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows")) {
            bool ok = false;
            rows = i + 1 < args.size() ? args[i + 1].toLongLong(&ok) : 0;
            if (!ok || rows < 0) {
                err << "groups-initdb: " << QCoreApplication::translate("groups-initdb", "--rows takes a whole number of 0 or more") << '\n' << usage;
                return 2;
            }
            ++i;
        } else if (args[i] == QLatin1String("--connection") && i + 1 < args.size() && !haveConnection) {
            connection = args[++i];
            haveConnection = true;
        } else if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            QTextStream(stdout) << usage;
            return 0;
        } else if (args[i].startsWith(QLatin1String("--")) || !path.isEmpty()) {
            err << "groups-initdb: " << QCoreApplication::translate("groups-initdb", "unexpected argument %1").arg(args[i]) << '\n' << usage;
            return 2;
        } else {
            path = args[i];
        }
    }
    if (path.isEmpty() == !haveConnection) {
        err << usage;
        return 2;
    }
    try {
        // A plain path is a file of the default engine.
        const ConnectionString parsed(haveConnection ? connection : QString());
        const QString provider = haveConnection ? parsed.provider() : Engine::providers().constFirst();
        const std::unique_ptr<Engine> engine = Engine::create(provider);
        if (!engine)
            throw EDatabaseError(EDatabaseError::noProviderText(provider));
        if (haveConnection)
            engine->createSample(parsed.dataSource(), parsed.password(), rows);
        else
            engine->createSample(QDir::current().absoluteFilePath(path), QString(), rows);
    } catch (const Exception &e) {
        err << "groups-initdb: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
