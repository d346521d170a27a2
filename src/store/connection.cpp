#include "connection.h"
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
    : TComponent(owner), m_lockWait(std::make_shared<LockWait>()), m_connectionName(nextConnectionName())
{
}

TADOConnection::~TADOConnection()
{
    // The queries close first, the connection last.
    const auto dataSets = m_dataSets;
    for (TDataSet *ds : dataSets)
        ds->closeDiscarding();
    if (QSqlDatabase::contains(m_connectionName))
        database().close();
    QSqlDatabase::removeDatabase(m_connectionName);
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
    return QSqlDatabase::database(m_connectionName, false);
}

bool TADOConnection::connected() const
{
    return m_engine && QSqlDatabase::contains(m_connectionName) && database().isOpen();
}

void TADOConnection::setConnected(bool value)
{
    setOpenSetting(value);
}

void TADOConnection::open()
{
    // A session that is no longer the one opened (a file replaced or
    // removed, a server that restarted or ended it) is opened again; data
    // sets keep the rows they read.
    if (connected() && !m_engine->sessionLost(database()))
        return;
    const LockWait::Operation operation(m_lockWait);
    if (QSqlDatabase::contains(m_connectionName)) {
        database().close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    m_engine.reset();

    // The provider the connection string names, or the Provider setting.
    ConnectionString parts(m_connectionString);
    const QString provider = parts.provider().isEmpty() ? m_provider : parts.provider();
    std::unique_ptr<Engine> engine = Engine::create(provider);
    if (!engine)
        throw EDatabaseError(EDatabaseError::noProviderText(provider));
    QSqlDatabase db = QSqlDatabase::addDatabase(engine->qtDriver(), m_connectionName);
    if (!db.isValid())
        throw EDatabaseError(QStringLiteral("Provider cannot be found: the %1 driver is not installed")
                                 .arg(engine->name()));

    // A password, in a part of its own or in the data source, is kept apart
    // for connecting again.
    QString password = parts.password();
    const QString dataSource = engine->withoutPassword(parts.dataSource(), &password);
    if (!password.isEmpty())
        m_password = password;
    engine->open(db, parts.dataSource(), m_password, m_lockWait);
    m_engine = std::move(engine);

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
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    const auto dataSets = m_dataSets;
    for (TDataSet *ds : dataSets)
        ds->close();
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
