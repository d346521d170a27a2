#include "connection.h"
#include "dataset.h"
#include "errors.h"
#include "pgsql.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <thread>

namespace {

std::function<void(bool)> &observerSlot()
{
    static std::function<void(bool)> observer;
    return observer;
}

void tellWaitObserver(bool waiting) noexcept
{
    // Called from inside SQLite's busy callback: nothing may escape.
    try {
        if (observerSlot())
            observerSlot()(waiting);
    } catch (...) {
    }
}

// What a file that SQLite cannot read is, when its header says so: the
// likeliest wrong file at a path named Member.mdb is an Access database.
QString foreignFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = file.read(19);
    if (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB")
        return QStringLiteral("an Access database (\"%1\")").arg(QString::fromLatin1(head.mid(4, 15)));
    return QString();
}

QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("groups-connection-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

// Splits "a=b;c=\"d;e\"" into its parts; a value may be quoted with double
// quotes to hold a ";".
QList<QPair<QString, QString>> parseConnectionString(const QString &text)
{
    QList<QPair<QString, QString>> parts;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        int eq = int(text.indexOf(QLatin1Char('='), i));
        int semi = int(text.indexOf(QLatin1Char(';'), i));
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            i = semi < 0 ? n : semi + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        QString value;
        while (i < n && text[i].isSpace())
            ++i;
        if (i < n && text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            const int next = int(text.indexOf(QLatin1Char(';'), i));
            i = next < 0 ? n : next + 1;
        } else {
            const int next = int(text.indexOf(QLatin1Char(';'), i));
            value = text.mid(i, next < 0 ? -1 : next - i).trimmed();
            i = next < 0 ? n : next + 1;
        }
        if (!key.isEmpty())
            parts.append({key, value});
    }
    return parts;
}

QString joinConnectionString(const QList<QPair<QString, QString>> &parts)
{
    QStringList out;
    for (const auto &part : parts) {
        QString value = part.second;
        if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('"')))
            value = QLatin1Char('"') + value.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
        out.append(part.first + QLatin1Char('=') + value);
    }
    return out.join(QLatin1Char(';'));
}

} // namespace

TADOConnection::TADOConnection(QObject *owner)
    : TComponent(owner), m_connectionName(nextConnectionName())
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

QString TADOConnection::connectionParameter(const QString &key) const
{
    const auto parts = parseConnectionString(m_connectionString);
    for (const auto &part : parts)
        if (part.first.compare(key, Qt::CaseInsensitive) == 0)
            return part.second;
    return QString();
}

QString TADOConnection::effectiveProvider() const
{
    const QString fromString = connectionParameter(QStringLiteral("Provider"));
    return fromString.isEmpty() ? m_provider : fromString;
}

bool TADOConnection::isSqlite() const
{
    return effectiveProvider().compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
}

bool TADOConnection::isPostgres() const
{
    return effectiveProvider().compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0;
}

QSqlDatabase TADOConnection::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool TADOConnection::connected() const
{
    return QSqlDatabase::contains(m_connectionName) && database().isOpen();
}

sqlite3 *TADOConnection::sqliteHandle() const
{
    if (!connected() || !isSqlite())
        return nullptr;
    const QVariant h = database().driver()->handle();
    if (qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.data());
}

void TADOConnection::setConnected(bool value)
{
    if (isLoading()) {
        m_streamedConnected = value;
        return;
    }
    if (value)
        open();
    else
        close();
}

void TADOConnection::loaded()
{
    TComponent::loaded();
    if (m_streamedConnected) {
        m_streamedConnected = false;
        open();
    }
}

void TADOConnection::setWaitObserver(std::function<void(bool)> observer)
{
    observerSlot() = std::move(observer);
}

std::function<void(bool)> TADOConnection::waitObserver()
{
    return observerSlot();
}

TADOConnection::Operation::Operation(TADOConnection *connection) : m_connection(connection)
{
    if (m_connection)
        ++m_connection->m_operations;
}

TADOConnection::Operation::~Operation()
{
    if (m_connection && --m_connection->m_operations == 0)
        m_connection->endWait();
}

void TADOConnection::endWait()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    tellWaitObserver(false);
}

// Waits for another process's lock up to the command timeout, sleeping a
// little longer each time; the first wait of an operation is announced.
int TADOConnection::busyHandler(void *self, int count)
{
    auto *c = static_cast<TADOConnection *>(self);
    if (count == 0) {
        c->m_waitClock.start();
        if (!c->m_waiting && c->m_operations > 0) {
            c->m_waiting = true;
            tellWaitObserver(true);
        }
    }
    const qint64 left = qint64(c->m_commandTimeout) * 1000 - c->m_waitClock.elapsed();
    if (left <= 0)
        return 0;
    const int step = count < 10 ? 1 + count * 2 : 25;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, step)));
    return 1;
}

bool TADOConnection::fileReplaced() const
{
    sqlite3 *handle = sqliteHandle();
    int moved = 0;
    return handle && sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
}

bool TADOConnection::serverLost() const
{
    return isPostgres() && !Pg::reachable(Pg::handle(database()));
}

void TADOConnection::open()
{
    // Another process may have moved a new file into place, or removed the
    // file: the handle we hold then reaches a file no one else sees. A
    // server may have restarted, or ended our session. Either way, connect
    // again; data sets keep the rows they read.
    if (connected() && !fileReplaced() && !serverLost())
        return;
    const Operation operation(this);
    if (connected())
        database().close();
    const QString provider = effectiveProvider();
    if (!isSqlite() && !isPostgres())
        throw EDatabaseError(QStringLiteral("Provider cannot be found: \"%1\"").arg(provider));

    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
    const QString driver = isSqlite() ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connectionName);
    if (!db.isValid())
        throw EDatabaseError(QStringLiteral("Provider cannot be found: the %1 driver is not installed")
                                 .arg(isSqlite() ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL")));
    if (isSqlite())
        openSqlite(db, connectionParameter(QStringLiteral("Data Source")));
    else
        openPostgres(db, connectionParameter(QStringLiteral("Data Source")));
}

void TADOConnection::openPostgres(QSqlDatabase &db, const QString &conninfo)
{
    const Pg::ConnInfo info = Pg::parseConnInfo(conninfo);
    if (!info.valid)
        throw EDatabaseError(QStringLiteral("Cannot open database: the data source is not a valid "
                                            "PostgreSQL connection string"));
    const QString context = QStringLiteral("Cannot open database \"%1\"").arg(info.shown);
    if (!info.password.isEmpty())
        m_password = info.password;
    else if (const QString password = connectionParameter(QStringLiteral("Password")); !password.isEmpty())
        m_password = password;
    QString options = info.options;
    // A server that does not answer must not hang the window for long.
    if (!options.contains(QLatin1String("connect_timeout=")))
        options += QLatin1String(" connect_timeout='10'");
    // Qt's driver takes ";" between options; libpq takes spaces.
    db.setConnectOptions(options);
    if (!db.open(QString(), m_password)) {
        const QSqlError error = db.lastError();
        db.close();
        throw EProviderError::fromSql(error, context);
    }
    // The same session on every server: ISO dates, UTF-8 text, and a lock
    // held by another user waited for as long as on a file.
    PGconn *conn = Pg::handle(db);
    const QByteArray setup = QByteArrayLiteral("SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; "
                                               "SET lock_timeout = ") + QByteArray::number(qint64(m_commandTimeout) * 1000);
    const Pg::Result r(PQexec(conn, setup.constData()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        const QString failure = Pg::errorText(r.get(), conn);
        db.close();
        throw EProviderError(context + QStringLiteral(": ") + failure);
    }
    // Persist Security Info=False: once connected, the connection string no
    // longer shows a password.
    const QString persist = connectionParameter(QStringLiteral("Persist Security Info"));
    const bool passwordShown = !info.password.isEmpty() || !connectionParameter(QStringLiteral("Password")).isEmpty();
    if (passwordShown && persist.compare(QLatin1String("True"), Qt::CaseInsensitive) != 0) {
        QList<QPair<QString, QString>> parts;
        for (auto part : parseConnectionString(m_connectionString)) {
            if (part.first.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
                continue;
            if (part.first.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0)
                part.second = Pg::withoutPassword(part.second);
            parts.append(part);
        }
        m_connectionString = joinConnectionString(parts);
    }
}

void TADOConnection::openSqlite(QSqlDatabase &db, const QString &path)
{
    const QString context = QStringLiteral("Cannot open database \"%1\"").arg(path);
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        throw EDatabaseError(context + QStringLiteral(": the data source must be an absolute file path"));

    // As a URI with mode=rw SQLite never creates a missing file. The path is
    // percent-encoded so that '#', '?' or '%' in it cannot end the path part.
    const QString uri = QStringLiteral("file:")
        + QString::fromLatin1(QUrl::toPercentEncoding(QDir::fromNativeSeparators(path), "/"))
        + QStringLiteral("?mode=rw");
    db.setDatabaseName(uri);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db.close();
        throw EProviderError::fromSql(error, context);
    }
    // Other processes share the file; a briefly locked file makes us wait.
    if (sqlite3 *handle = sqliteHandle())
        sqlite3_busy_handler(handle, &TADOConnection::busyHandler, this);
    // Opening is lazy: read the schema now, so that a file that is not a
    // database fails here and not at the first query.
    {
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("PRAGMA schema_version"))) {
            const QSqlError error = probe.lastError();
            probe.finish();
            probe = QSqlQuery();
            db.close();
            const QString format = foreignFormat(path);
            if (!format.isEmpty())
                throw EProviderError(context + QStringLiteral(": the file is %1, which this program cannot "
                                                              "open; groups-initdb makes a database it opens")
                                                   .arg(format));
            throw EProviderError::fromSql(error, context);
        }
        probe.finish();
    }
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
