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
//     connection->run([&] { connection->open(); writer.insert(connection->database(), …); });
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
    // How lock waits are timed, and whether the user stopped waiting.
    const std::shared_ptr<LockWait> &lockWait() const { return m_lockWait; }

    // Runs `work` on the connection's thread and returns when it is done,
    // raising what it raised. The caller may stop waiting: the command
    // running is cancelled and no further one is sent. A command that
    // succeeded with a warning (a change stored but not confirmed by a
    // standby, after the user stopped waiting for that) is told through
    // CommandWait::tell. Work within work runs directly.
    void run(const std::function<void()> &work);

    bool connected() const;
    void setConnected(bool value);
    // Opens the connection if it is closed. An open one whose session is
    // no longer the one opened (engine.h: sessionLost) is opened again.
    void open();
    void close();

    // The database handle; on the connection's thread only (run()).
    QSqlDatabase database() const;
    // The engine of the open connection; valid while connected, on the
    // connection's thread only.
    const Engine &engine() const { return *m_engine; }

    // Data sets using this connection; they are closed before it closes.
    void registerDataSet(TDataSet *dataSet);
    void unregisterDataSet(TDataSet *dataSet);
    // Every data set on this connection stores or drops its pending row,
    // so that a statement sees the table as the user sees it. A refused
    // row stops the caller.
    void checkBrowseModes();

protected:
    void openComponent() override;
    void closeComponent() override;

private:
    void openHere();
    void closeHere();
    // Asks the database to stop the work under way; any thread.
    void stopWork();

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
