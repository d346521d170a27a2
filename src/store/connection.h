#pragma once

#include "component.h"

#include <QList>
#include <QSqlDatabase>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CommandThread;
class Engine;
class LockWait;
class TDataSet;

// One database connection, described by a connection string
// (ConnectionString) of the form
// "Provider=SQLite;Data Source=/abs/path/Member.mdb;Persist Security Info=False"
// or "Provider=PostgreSQL;Data Source=host=… dbname=… user=…;…", whose data
// source is a libpq connection string. The provider chooses the engine
// (engine.h) when the connection opens.
//
// The connection's database work runs on a thread of its own
// (CommandThread): everything that touches database() or engine() runs
// inside run(), and the caller waits as CommandWait says, with a way to
// stop waiting. For example, storing a row is
//     connection->run([&] { connection->open(); writer.insert(connection->database(), …); },
//                     TADOConnection::Work::Write);
// and open() within it runs directly, on the connection's thread.
class TADOConnection : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString ConnectionString READ connectionString WRITE setConnectionString)
    Q_PROPERTY(QString Provider READ provider WRITE setProvider)
    Q_PROPERTY(int CommandTimeout READ commandTimeout WRITE setCommandTimeout)
    Q_PROPERTY(bool Connected READ connected WRITE setConnected)
public:
    Q_INVOKABLE explicit TADOConnection(QObject *owner = nullptr);
    ~TADOConnection() override;

    QString connectionString() const { return m_connectionString; }
    void setConnectionString(const QString &value);
    QString provider() const { return m_provider; }
    void setProvider(const QString &value) { m_provider = value; }
    // Seconds a statement waits for a lock that another session holds.
    int commandTimeout() const;
    void setCommandTimeout(int seconds);

    // What a piece of work does: what a stop leaves of it.
    enum class Work {
        Open,   // opens or closes the connection
        Read,   // reads a list: stopped, the list stays closed
        Write,  // stores a change or runs a statement: stopped, nothing is stored
        Delete  // deletes a row: stopped, the row stays
    };
    Q_ENUM(Work)

    // Runs `work` on the connection's thread and returns when it is done,
    // raising what it raised. The caller may stop waiting: the command
    // running is cancelled and no further one is sent. Work the user
    // stopped that fails raises EStoppedError: what the stop left of
    // `what` (stoppedText) in the program's words, then the database's, if
    // it said anything. A command that succeeded with a warning of the
    // server's, or although the user stopped it, is signalled by warned().
    // Work within work runs directly.
    void run(const std::function<void()> &work, Work what);
    // What a stop left of work that failed, in the user's language.
    static QString stoppedText(Work what);

    // What a server's warning with a command that succeeded means.
    enum class Warning {
        ServerWarned,      // the command did what it was asked; the server adds a word
        StoredUnconfirmed, // a change stored on the server that no standby has
                           // confirmed: the user stopped waiting for the standby
        DoneBeforeStop     // the user stopped the command too late: it was carried
                           // out (no text)
    };
    Q_ENUM(Warning)

    bool connected() const;
    void setConnected(bool value);
    // Opens the connection if it is closed. An open one whose session is
    // no longer the one opened (engine.h: sessionLost) is opened again.
    void open();
    void close();

    // The database handle; on the connection's thread only (run()): used
    // elsewhere, the process stops.
    QSqlDatabase database() const;
    // The engine of the open connection; valid while connected, on the
    // connection's thread only, as database().
    const Engine &engine() const;

    // Data sets using this connection; they are closed before it closes.
    void registerDataSet(TDataSet *dataSet);
    void unregisterDataSet(TDataSet *dataSet);
    // Every data set on this connection stores or drops its pending row,
    // so that a statement sees the table as the user sees it. A refused
    // row stops the caller.
    void checkBrowseModes();

Q_SIGNALS:
    // The server warned with a command that succeeded; `text` is its
    // warnings, a line each, in its words. Sent on the thread that asked.
    void warned(TADOConnection::Warning kind, const QString &text);

protected:
    void openComponent() override;
    void closeComponent() override;

private:
    void openHere();
    void closeHere();
    // Asks the database to stop the command running; any thread.
    void cancelCommand();
    void checkThread() const;

    QString m_connectionString;
    QString m_provider;
    std::shared_ptr<LockWait> m_lockWait;
    std::unique_ptr<Engine> m_engine;
    QString m_connectionName;
    // A password the connection string held, kept out of it once connected
    // (Persist Security Info=False) for reconnecting.
    QString m_password;
    QList<TDataSet *> m_dataSets;
    // Whether the handle is open, as the connection's thread last left it.
    std::atomic<bool> m_open{false};
    // How to cancel the command running; set while the handle is open.
    std::mutex m_cancelMutex;
    std::function<void()> m_cancel;
    std::unique_ptr<CommandThread> m_thread;
};
