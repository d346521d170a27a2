#include "connection.h"
#include "commandjob.h"
#include "commandthread.h"
#include "connectionstring.h"
#include "dataset.h"
#include "engine.h"
#include "errors.h"
#include "lockwait.h"

#include <QAtomicInteger>

namespace {

QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("groups-connection-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace

TADOConnection::TADOConnection(QObject *owner)
    : TComponent(owner),
      m_lockWait(std::make_shared<LockWait>()),
      m_connectionName(nextConnectionName()),
      m_thread(std::make_unique<CommandThread>())
{
}

TADOConnection::~TADOConnection()
{
    // The queries close first, the connection last, on its thread.
    const auto dataSets = m_dataSets;
    for (TDataSet *ds : dataSets)
        ds->closeDiscarding();
    m_thread->run([this] {
        closeHere();
        m_engine.reset();
        QSqlDatabase::removeDatabase(m_connectionName);
    }, {}, CommandThread::Wait::Blocked);
}

void TADOConnection::run(const std::function<void()> &work, Work what)
{
    if (m_thread->isCurrent()) {
        work();
        return;
    }
    QString warnings;
    // Asked while the work ran (what the server's warnings are about), and
    // up to the moment it ended (what the user is told).
    bool stoppedWhileWorking = false, stopped = false;
    try {
        m_thread->run([&] {
            work();
            if (m_engine)
                warnings = m_engine->takeWarnings();
            stoppedWhileWorking = CommandJob::current()->stopRequested();
        }, [this] { cancelCommand(); }, CommandThread::Wait::Shown, &stopped);
    } catch (const EStoppedError &) {
        // Stopped before the next command was sent: the database said nothing.
        throw EStoppedError(stoppedText(what));
    } catch (const Exception &e) {
        // A row someone else changed was refused by the database's answer,
        // not by the stop.
        if (!stopped || dynamic_cast<const EConflictError *>(&e))
            throw;
        throw EStoppedError(stoppedText(what) + QLatin1Char('\n') + e.message());
    }
    // A commit that waits for a synchronous standby is stored on the server
    // already; cancelling the wait leaves it stored, and the server warns.
    if (!warnings.isEmpty())
        Q_EMIT warned(stoppedWhileWorking ? Warning::StoredUnconfirmed : Warning::ServerWarned, warnings);
    else if (stopped)
        Q_EMIT warned(Warning::DoneBeforeStop, QString());
}

QString TADOConnection::stoppedText(Work what)
{
    switch (what) {
    case Work::Read:
        return tr("Stopped: the list was not read; it stays closed and shows no rows.");
    case Work::Write:
        return tr("Stopped: the database did not carry out the change; nothing was stored.");
    case Work::Delete:
        return tr("Stopped: the database did not carry out the deletion; the row is still there.");
    case Work::Open:
        break;
    }
    return tr("Stopped: the connection was not opened.");
}

void TADOConnection::cancelCommand()
{
    const std::lock_guard<std::mutex> lock(m_cancelMutex);
    if (m_cancel)
        m_cancel();
}

void TADOConnection::setConnectionString(const QString &value)
{
    if (connected())
        close();
    m_connectionString = value;
    m_password.clear();
}

int TADOConnection::commandTimeout() const
{
    return m_lockWait->timeoutSeconds();
}

void TADOConnection::setCommandTimeout(int seconds)
{
    m_lockWait->setTimeoutSeconds(seconds);
}

QSqlDatabase TADOConnection::database() const
{
    checkThread();
    return QSqlDatabase::database(m_connectionName, false);
}

const Engine &TADOConnection::engine() const
{
    checkThread();
    return *m_engine;
}

void TADOConnection::checkThread() const
{
    // Qt SQL's handles belong to the thread that made them.
    if (!m_thread->isCurrent())
        qFatal("A connection's database handle was used outside the connection's thread");
}

bool TADOConnection::connected() const
{
    return m_open;
}

void TADOConnection::setConnected(bool value)
{
    setOpenSetting(value);
}

void TADOConnection::open()
{
    run([this] { openHere(); }, Work::Open);
}

void TADOConnection::openHere()
{
    // A session that is no longer the one opened (a file replaced or
    // removed, a server that restarted or ended it) is opened again; data
    // sets keep the rows they read.
    if (m_open && !m_engine->sessionLost(database()))
        return;
    closeHere();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
    m_engine.reset();

    // The provider the connection string names, or the Provider setting.
    ConnectionString parts(m_connectionString);
    const QString provider = parts.provider().isEmpty() ? m_provider : parts.provider();
    std::unique_ptr<Engine> engine = Engine::create(provider);
    if (!engine)
        throw EDatabaseError(EDatabaseError::noProviderText(provider));
    QSqlDatabase db = QSqlDatabase::addDatabase(engine->qtDriver(), m_connectionName);
    if (!db.isValid())
        throw EDatabaseError(tr("Provider cannot be found: the %1 driver is not installed").arg(engine->name()));

    // A password, in a part of its own or in the data source, is kept apart
    // for connecting again, and reaches the engine only apart.
    QString password = parts.password();
    const QString dataSource = engine->withoutPassword(parts.dataSource(), &password);
    if (!password.isEmpty())
        m_password = password;
    engine->open(db, dataSource, m_password, m_lockWait);
    if (const CommandJob *job = CommandJob::current(); job && job->stopRequested()) {
        db.close();
        throw EStoppedError();
    }
    m_engine = std::move(engine);
    {
        const std::lock_guard<std::mutex> lock(m_cancelMutex);
        m_cancel = m_engine->canceller(db);
    }
    m_open = true;

    // Persist Security Info=False: once connected, the connection string no
    // longer shows a password.
    if ((!parts.password().isEmpty() || dataSource != parts.dataSource())
        && !parts.persistSecurityInfo()) {
        parts.remove(QStringLiteral("Password"));
        parts.setValue(QStringLiteral("Data Source"), dataSource);
        m_connectionString = parts.toString();
    }
}

void TADOConnection::openComponent()
{
    open();
}

void TADOConnection::closeComponent()
{
    close();
}

void TADOConnection::close()
{
    if (!m_open)
        return;
    const auto dataSets = m_dataSets;
    for (TDataSet *ds : dataSets)
        ds->close();
    run([this] { closeHere(); }, Work::Open);
}

void TADOConnection::closeHere()
{
    {
        const std::lock_guard<std::mutex> lock(m_cancelMutex);
        m_cancel = nullptr;
    }
    m_open = false;
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    QSqlDatabase db = database();
    if (db.isOpen())
        db.close();
}

void TADOConnection::registerDataSet(TDataSet *dataSet)
{
    if (!m_dataSets.contains(dataSet))
        m_dataSets.append(dataSet);
}

void TADOConnection::unregisterDataSet(TDataSet *dataSet)
{
    m_dataSets.removeAll(dataSet);
}

void TADOConnection::checkBrowseModes()
{
    const auto dataSets = m_dataSets;
    for (TDataSet *ds : dataSets)
        ds->checkBrowseMode();
}
