#pragma once

#include "field.h"
#include "import.h"
#include "parameter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class LockWait;
class QSqlDatabase;
class QSqlError;
class Snapshot;

// What one database engine does for the store. Each engine lives in a
// folder of its own under engines/ and is the only code that knows its
// database's library, Qt driver and SQL dialect; the generic files
// (connection, query, dataset, rowwriter, statement, errors) speak to it
// only through this interface. The connection chooses the engine once,
// by its provider name, when it opens (Engine::create).
//
// Adding an engine: a folder engines/NAME/ holding
//   - a class implementing this interface (what it does on its own
//     thread, the sample table it makes: createSample),
//   - a class implementing TestBackend (tests/testbackend.h), which makes
//     real databases of the engine for the tests and plays another user,
//   - engine.conf, its table: provider name, classes, sources, the library
//     it links, the Debian packages its build, driver and tests need, the
//     test services it needs;
// and its folder's name in engines/engines.txt. The build, the package,
// groups-initdb, the tests and tools/deps.sh read the rest from there.
class Engine
{
public:
    // How the engine's SQL differs from the others', as data.
    struct Dialect
    {
        // A column compared with a bound value, NULL matching NULL; %1 is
        // the quoted column.
        QString nullSafeEquals;
        // Added to a date-time column in RETURNING, so that it comes back
        // in the form the list reads it (empty: as the driver gives it).
        QString dateTimeReturned;
        // Real numbers are bound as text, so that the column's own rules
        // parse them: a server would round 1.5 into an integer column.
        bool realsAsText = false;
    };

    virtual ~Engine();

    // The engine of a provider name (matched ignoring case), or null.
    static std::unique_ptr<Engine> create(const QString &provider);
    // The provider names of every engine built in, the default first: the
    // engine of a plain file path.
    static QStringList providers();

    // The provider's name as users write it ("SQLite").
    QString name() const { return m_name; }
    // The Qt SQL driver the connection is made with.
    virtual QString qtDriver() const = 0;
    virtual const Dialect &dialect() const = 0;

    // The data source without a password of its own; `password` receives
    // the one it held, or is left as it is.
    virtual QString withoutPassword(const QString &dataSource, QString *password) const = 0;
    // Opens `db` (added for qtDriver()) on the data source, `password` (may
    // be empty) kept apart from it. Waits for other sessions' locks as long
    // as `lockWait` says (kept in m_lockWait), and stops waiting when the
    // work under way is asked to stop (CommandJob::current()). Throws
    // EDatabaseError with the database's words; `db` is closed then.
    virtual void open(QSqlDatabase &db, const QString &dataSource, const QString &password,
                      std::shared_ptr<LockWait> lockWait) = 0;
    // A way to ask the database, from any thread, to stop the command
    // running on `db` (nothing when none runs); it may block until the
    // database has heard it. Taken while `db` is open, used only while it
    // stays open.
    virtual std::function<void()> canceller(const QSqlDatabase &db) const = 0;
    // Whether an open session is no longer the one opened: the file was
    // replaced or removed, the server ended the session. Never waits.
    virtual bool sessionLost(const QSqlDatabase &db) const = 0;

    // Makes the table Groups with `rows` sample rows (sample.h) in the
    // database the data source names, never touching one that holds a
    // table of that name; what it began is undone when it fails. Works on
    // the calling thread, on a session of its own. Throws EDatabaseError.
    virtual void createSample(const QString &dataSource, const QString &password, long long rows) const = 0;
    // Makes `table` (import.h) in the database the data source names, as
    // createSample does, and stores every row `rows` gives, as it is. A row
    // the database refuses, or any value that does not read back as it was
    // stored, undoes it all; nothing is left behind. The next row the
    // program adds is numbered after the highest stored. `progress` hears
    // the rows stored so far now and then. `stop` (may be null), asked from
    // another thread, ends it, undone, with EStoppedError; it also ends a
    // wait on the database. Throws EDatabaseError.
    virtual void createFrom(const QString &dataSource, const QString &password, const Import::Table &table,
                            const Import::Rows &rows, const std::function<void(qint64)> &progress,
                            Import::Stop *stop) const = 0;

    // A user's statement as it is sent to the database.
    virtual QString commandText(const QSqlDatabase &db, const QString &sql) const;
    // A command is about to be sent on `db`. Raises EStoppedError when the
    // work it belongs to was asked to stop (CommandJob); then prepareCommand.
    void commandStarts(const QSqlDatabase &db) const;
    // What the database warned of while the last command ran, a line each,
    // when that command succeeded; taken once.
    virtual QString takeWarnings() const { return QString(); }
    // Reads the statement's whole result into `rows`, and its columns into
    // `defs`: name, type, base table and name there, and that table's
    // primary key. The marks ":name" of `parameters` are bound by name.
    // Complaints about the statement itself are raised in the name of
    // `component`; nothing of the statement is left running.
    virtual void read(const QSqlDatabase &db, const QString &sql, const QList<TParameter> &parameters,
                      const QString &component, QList<TFieldDef> *defs, Snapshot *rows) const = 0;

    // The database's own words in an error of the Qt driver, as it wrote
    // them: its text, or the driver's when it has none. An engine whose
    // driver wraps the text takes the wrapping off; one whose database
    // sends warnings with a command adds those the command drew.
    virtual QString errorText(const QSqlError &error) const;

protected:
    // Readies `db` for the next command: what the database said by the way
    // until now belonged to an earlier command, and the command waits for
    // other sessions' locks as long as m_lockWait says now (the connection's
    // CommandTimeout may have changed since the last). Throws EDatabaseError.
    virtual void prepareCommand(const QSqlDatabase &db) const;

    std::shared_ptr<LockWait> m_lockWait;

private:
    QString m_name;
};
