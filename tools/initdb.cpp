// groups-initdb [--rows N] PATH
// groups-initdb [--rows N] --connection STRING
// groups-initdb --from FILE [--password] PATH | --connection STRING
// Creates a new database file holding Groups, or the table Groups in the
// database that a connection string names, on any engine built in: with
// sample rows, or with the table Groups of an Access file.

#include "console.h"
#include "access/accessfile.h"
#include "access/conversion.h"
#include "store/connectionstring.h"
#include "store/engine.h"
#include "store/errors.h"
#include "store/import.h"
#include "l10n/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

#include <atomic>
#include <exception>

namespace {

std::atomic<bool> interrupted{false};

// The Access file's password, never on the command line (where any user
// of the machine may read it): asked for on the terminal without echo, or
// read as one line from standard input when that is no terminal.
QString readPassword(QTextStream &err)
{
    const bool terminal = Console::inputIsTerminal();
    if (terminal)
        err << QCoreApplication::translate("groups-initdb", "Password of the Access file: ") << Qt::flush;
    const QByteArray line = Console::readSecretLine();
    if (terminal)
        err << '\n' << Qt::flush;
    return QString::fromLocal8Bit(line);
}

// Progress on a terminal: rows so far, the rate and the time left, a few
// times a second; nothing when standard error is no terminal.
class Progress
{
public:
    explicit Progress(QTextStream &err) : m_err(err), m_terminal(Console::errorIsTerminal()) { m_clock.start(); }
    void operator()(qint64 done, qint64 total)
    {
        if (!m_terminal || (m_clock.elapsed() - m_shown < 200 && done < total))
            return;
        m_shown = m_clock.elapsed();
        const double seconds = m_clock.elapsed() / 1000.0;
        const qint64 rate = seconds > 0 ? qint64(done / seconds) : 0;
        const qint64 left = rate > 0 ? (total - done) / rate : 0;
        m_err << '\r'
              << QCoreApplication::translate("groups-initdb", "%L1 of %L2 rows (%L3 rows a second, %4 s left)").arg(done).arg(total).arg(rate).arg(left)
              << "\x1b[K" << Qt::flush;
        m_used = true;
    }
    ~Progress()
    {
        if (m_used)
            m_err << '\n' << Qt::flush;
    }

private:
    QTextStream &m_err;
    bool m_terminal;
    QElapsedTimer m_clock;
    qint64 m_shown = -1000;
    bool m_used = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Translations::install();
    QTextStream err(stderr);
    const QString usage = QCoreApplication::translate("groups-initdb", "usage: groups-initdb [--rows N] PATH\n"
                             "       groups-initdb [--rows N] --connection \"Provider=NAME;Data Source=…\"\n"
                             "       groups-initdb --from FILE [--password] PATH|--connection \"…\"\n"
                             "Makes a new database holding the table Groups with N sample rows: a file at PATH,\n"
                             "or the table in the database that the connection string names.\n"
                             "With --from, the table Groups of the Access file FILE instead, every row as stored;\n"
                             "--password asks for the file's database password.\n"
                             "NAME is one of: %1\n")
                              .arg(Engine::providers().join(QStringLiteral(", ")));
    QStringList args = app.arguments().mid(1);
    long long rows = 0;
    bool haveRows = false, askPassword = false;
    QString path, connection, from;
    bool haveConnection = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows")) {
            bool ok = false;
            rows = i + 1 < args.size() ? args[i + 1].toLongLong(&ok) : 0;
            if (!ok || rows < 0) {
                err << "groups-initdb: " << QCoreApplication::translate("groups-initdb", "--rows takes a whole number of 0 or more") << '\n' << usage;
                return 2;
            }
            haveRows = true;
            ++i;
        } else if (args[i] == QLatin1String("--connection") && i + 1 < args.size() && !haveConnection) {
            connection = args[++i];
            haveConnection = true;
        } else if (args[i] == QLatin1String("--from") && i + 1 < args.size() && from.isEmpty()) {
            from = args[++i];
        } else if (args[i] == QLatin1String("--password")) {
            askPassword = true;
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
    if (path.isEmpty() == !haveConnection || (!from.isEmpty() && haveRows) || (askPassword && from.isEmpty())) {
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
        const QString dataSource = haveConnection ? parsed.dataSource() : QDir::current().absoluteFilePath(path);
        const QString password = haveConnection ? parsed.password() : QString();
        if (from.isEmpty()) {
            engine->createSample(dataSource, password, rows);
            return 0;
        }
        const std::optional<QString> filePassword = askPassword ? std::optional(readPassword(err)) : std::nullopt;
        // Ctrl+C stops the conversion, which leaves nothing behind, also
        // while it waits on the database.
        Progress progress(err);
        Import::Stop stop;
        Access::Conversion done;
        std::exception_ptr failure;
        const bool stopped = Console::runStoppable(
            [&] {
                try {
                    done = Access::convertGroups(QDir::current().absoluteFilePath(from), filePassword, *engine,
                                                 dataSource, password,
                                                 [&](qint64 n, qint64 total) { progress(n, total); }, &stop);
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            [&] {
                interrupted = true;
                stop.request();
            });
        interrupted = interrupted || stopped;
        if (failure)
            std::rethrow_exception(failure);
        for (const QString &note : done.notes)
            err << "groups-initdb: " << note << '\n';
    } catch (const Exception &e) {
        err << "groups-initdb: " << e.message() << '\n';
        return interrupted ? 130 : 1;
    } catch (const Access::Error &e) {
        err << "groups-initdb: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
