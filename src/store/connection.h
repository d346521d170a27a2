#pragma once

#include "component.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <functional>

struct sqlite3;
class TDataSet;

// One database connection, described by a connection string of the form
// "Provider=SQLite;Data Source=/abs/path/Member.mdb;Persist Security Info=False"
// or "Provider=PostgreSQL;Data Source=host=… dbname=… user=…;…", whose data
// source is a libpq connection string.
class TADOConnection : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString ConnectionString READ connectionString WRITE setConnectionString)
    Q_PROPERTY(QString Provider READ provider WRITE setProvider)
    Q_PROPERTY(bool LoginPrompt READ loginPrompt WRITE setLoginPrompt)
    Q_PROPERTY(TConnectMode Mode READ mode WRITE setMode)
    Q_PROPERTY(bool KeepConnection READ keepConnection WRITE setKeepConnection)
    Q_PROPERTY(int CommandTimeout READ commandTimeout WRITE setCommandTimeout)
    Q_PROPERTY(bool Connected READ connected WRITE setConnected)
public:
    enum TConnectMode {
        cmUnknown, cmRead, cmWrite, cmReadWrite,
        cmShareDenyRead, cmShareDenyWrite, cmShareExclusive, cmShareDenyNone
    };
    Q_ENUM(TConnectMode)

    Q_INVOKABLE explicit TADOConnection(QObject *owner = nullptr);
    ~TADOConnection() override;

    QString connectionString() const { return m_connectionString; }
    void setConnectionString(const QString &value);
    QString provider() const { return m_provider; }
    void setProvider(const QString &value) { m_provider = value; }
    bool loginPrompt() const { return m_loginPrompt; }
    void setLoginPrompt(bool value) { m_loginPrompt = value; }
    TConnectMode mode() const { return m_mode; }
    void setMode(TConnectMode value) { m_mode = value; }
    bool keepConnection() const { return m_keepConnection; }
    void setKeepConnection(bool value) { m_keepConnection = value; }
    // Seconds a statement waits for a lock that another process holds.
    int commandTimeout() const { return m_commandTimeout; }
    void setCommandTimeout(int seconds) { m_commandTimeout = std::max(0, seconds); }

    // Told when a statement starts waiting for another process's lock
    // (true) and when that wait is over (false). One for the process: the
    // application shows a wait cursor with it.
    static void setWaitObserver(std::function<void(bool waiting)> observer);
    static std::function<void(bool waiting)> waitObserver();

    // Marks a database operation: a lock wait that starts inside it is
    // reported over when it ends.
    class Operation
    {
    public:
        explicit Operation(TADOConnection *connection);
        ~Operation();
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        QPointer<TADOConnection> m_connection;
    };

    bool connected() const;
    void setConnected(bool value);
    // Opens the connection if it is closed. An open SQLite connection whose
    // file was replaced or removed since is opened again on the path.
    void open();
    void close();

    // The value of one part of the connection string, matched ignoring case.
    QString connectionParameter(const QString &key) const;
    // The provider named by the connection string, or the Provider setting.
    QString effectiveProvider() const;

    QSqlDatabase database() const;
    bool isSqlite() const;
    bool isPostgres() const;
    // The native handle of an open SQLite connection, else null.
    sqlite3 *sqliteHandle() const;
    // Whether lists on SQLite are read through its own interface (the
    // default, and much faster) or through Qt's driver, as every other
    // database is.
    bool nativeReading() const { return m_nativeReading; }
    void setNativeReading(bool value) { m_nativeReading = value; }

    void loaded() override;

    // Data sets using this connection; they are closed before it closes.
    void registerDataSet(TDataSet *dataSet);
    void unregisterDataSet(TDataSet *dataSet);
    // Every data set on this connection stores or drops its pending row,
    // so that a statement sees the table as the user sees it. A refused
    // row stops the caller.
    void checkBrowseModes();

private:
    void openSqlite(QSqlDatabase &db, const QString &path);
    void openPostgres(QSqlDatabase &db, const QString &conninfo);
    bool fileReplaced() const;
    bool serverLost() const;
    static int busyHandler(void *self, int count);
    void endWait();

    QString m_connectionString;
    QString m_provider;
    bool m_loginPrompt = true;
    TConnectMode m_mode = cmUnknown;
    bool m_keepConnection = true;
    bool m_streamedConnected = false;
    int m_commandTimeout = 5;
    bool m_nativeReading = true;
    int m_operations = 0;
    bool m_waiting = false;
    QElapsedTimer m_waitClock;
    QString m_connectionName;
    // A password the connection string held, kept out of it once connected
    // (Persist Security Info=False) for reconnecting.
    QString m_password;
    QList<TDataSet *> m_dataSets;
};
