#pragma once

#include "component.h"

#include <QList>
#include <QSqlDatabase>
#include <memory>

class Engine;
class LockWait;
class TDataSet;

// One database connection, described by a connection string
// (ConnectionString) of the form
// "Provider=SQLite;Data Source=/abs/path/Member.mdb;Persist Security Info=False"
// or "Provider=PostgreSQL;Data Source=host=… dbname=… user=…;…", whose data
// source is a libpq connection string. The provider chooses the engine
// (engine.h) when the connection opens.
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
    // How lock waits are timed and told; operations hold it (LockWait::Operation).
    const std::shared_ptr<LockWait> &lockWait() const { return m_lockWait; }

    bool connected() const;
    void setConnected(bool value);
    // Opens the connection if it is closed. An open one whose session is
    // no longer the one opened (engine.h: sessionLost) is opened again.
    void open();
    void close();

    QSqlDatabase database() const;
    // The engine of the open connection; valid while connected.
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
    QString m_connectionString;
    QString m_provider;
    std::shared_ptr<LockWait> m_lockWait;
    std::unique_ptr<Engine> m_engine;
    QString m_connectionName;
    // A password the connection string held, kept out of it once connected
    // (Persist Security Info=False) for reconnecting.
    QString m_password;
    QList<TDataSet *> m_dataSets;
};
