// groups-initdb [--rows N] PATH
// groups-initdb [--rows N] --connection STRING
// Creates a new database file holding Groups, or the table Groups on the
// PostgreSQL database that a connection string names.

#include "schema/schema.h"
#include "store/connectionstring.h"
#include "store/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

// Parses and checks the arguments before any database work starts. Exit status is 0 on success or
// help, 2 for bad usage and 1 when an Exception is caught during creation.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QString usage = QStringLiteral(
        "usage: groups-initdb [--rows N] PATH\n"
        "       groups-initdb [--rows N] --connection \"Provider=PostgreSQL;Data Source=host=… dbname=… user=…\"\n");
    QStringList args = app.arguments().mid(1);
    long long rows = 0;
    QString path, connection;
    bool haveConnection = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows")) {
            bool ok = false;
            // With no value after --rows, toLongLong is not called and ok stays false, so a
            // missing number fails the same check as a malformed one.
            rows = i + 1 < args.size() ? args[i + 1].toLongLong(&ok) : 0;
            if (!ok || rows < 0) {
                err << "groups-initdb: --rows takes a whole number of 0 or more\n" << usage;
                return 2;
            }
            ++i;
        } else if (args[i] == QLatin1String("--connection") && i + 1 < args.size() && !haveConnection) {
            // The next argument is taken unexamined, even if it begins with two dashes. A trailing
            // or repeated --connection misses this branch and is reported below as unexpected.
            connection = args[++i];
            haveConnection = true;
        } else if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            QTextStream(stdout) << usage;
            return 0;
        } else if (args[i].startsWith(QLatin1String("--")) || !path.isEmpty()) {
            err << "groups-initdb: unexpected argument " << args[i] << '\n' << usage;
            return 2;
        } else {
            // A single-dash word other than -h also lands here and is treated as a path.
            path = args[i];
        }
    }
    // Exactly one target must be given: the two sides are equal both when neither is present (true
    // == true) and when both are (false == false).
    if (path.isEmpty() == !haveConnection) {
        err << usage;
        return 2;
    }
    try {
        if (!haveConnection) {
            // A relative PATH is resolved against the working directory, whereas a SQLite data
            // source in a connection string must already be absolute.
            Schema::createSqliteDatabase(QDir::current().absoluteFilePath(path), rows);
            return 0;
        }
        const ConnectionString parsed(connection);
        const QString provider = parsed.provider();
        if (provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
            const QString file = parsed.dataSource();
            if (!QDir::isAbsolutePath(file))
                throw EDatabaseError(QStringLiteral("the data source must be an absolute file path"));
            Schema::createSqliteDatabase(file, rows);
        } else if (provider.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0) {
            Schema::createPostgresTable(parsed.dataSource(), parsed.password(), rows);
        } else {
            throw EDatabaseError(EDatabaseError::noProviderText(provider));
        }
    } catch (const Exception &e) {
        err << "groups-initdb: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
