#include "query.h"
#include "connection.h"
#include "errors.h"
#include "pgsql.h"
#include "snapshotloader.h"
#include "statement.h"

#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>


TADOQuery::TADOQuery(QObject *owner)
    : TDataSet(owner),
      m_sql([this] { sqlChanged(); },
            [this] {
                // A change of text closes the query first; closing stores a
                // changed row and may refuse, leaving the text as it was.
                if (!isLoading() && active())
                    close();
            })
{
}

TADOQuery::~TADOQuery()
{
    closeDiscarding();
    if (m_connection)
        m_connection->unregisterDataSet(this);
}

void TADOQuery::setConnection(TADOConnection *connection)
{
    if (m_connection == connection)
        return;
    if (!isLoading())
        close();
    if (m_connection)
        m_connection->unregisterDataSet(this);
    m_connection = connection;
    if (m_connection)
        m_connection->registerDataSet(this);
}

void TADOQuery::sqlChanged()
{
    m_commandText = m_sql.text();
}

TParameter *TADOQuery::findParam(const QString &name)
{
    for (TParameter &p : m_parameters)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

TParameter &TADOQuery::paramByName(const QString &name)
{
    if (TParameter *p = findParam(name))
        return *p;
    raise(QStringLiteral("Parameter '%1' not found").arg(name));
}

QVariantList TADOQuery::parameterList() const
{
    QVariantList list;
    for (const TParameter &p : m_parameters)
        list.append(QVariantMap{{QStringLiteral("Name"), p.name}, {QStringLiteral("Value"), p.value}});
    return list;
}

void TADOQuery::setParameterList(const QVariantList &list)
{
    m_parameters.clear();
    for (const QVariant &item : list) {
        const QVariantMap map = item.toMap();
        TParameter p;
        p.name = map.value(QStringLiteral("Name")).toString();
        p.value = map.value(QStringLiteral("Value"));
        m_parameters.append(p);
    }
}

TADOConnection *TADOQuery::checkConnection()
{
    if (!m_connection)
        raise(QStringLiteral("Missing Connection or ConnectionString"));
    return m_connection;
}

QSqlDatabase TADOQuery::openDatabase()
{
    TADOConnection *c = checkConnection();
    c->open();
    return c->database();
}

// ---- executing ----

// Runs the command text on `q`: as it stands when the query has no
// parameters, prepared with them bound by name when it has.
bool TADOQuery::runCommandText(QSqlQuery &q) const
{
    // On a server, names match the table's ignoring case, as on SQLite.
    PGconn *pg = m_connection->isPostgres() ? Pg::handle(m_connection->database()) : nullptr;
    const QString text = pg ? Pg::prepareText(pg, m_commandText) : m_commandText;
    if (m_parameters.isEmpty())
        return q.exec(text);
    if (!q.prepare(text))
        return false;
    for (const TParameter &p : m_parameters)
        Statement::bind(q, QLatin1Char(':') + p.name, p.value);
    return q.exec();
}

int TADOQuery::execSQL()
{
    // A row pending in a list on this connection is stored (or refused)
    // before the statement runs, never after it.
    checkConnection()->checkBrowseModes();
    const TADOConnection::Operation operation(m_connection);
    QSqlDatabase db = openDatabase();
    if (m_commandText.trimmed().isEmpty())
        raise(QStringLiteral("The SQL text is empty"));
    QSqlQuery q(db);
    if (!runCommandText(q))
        throw EProviderError::fromSql(q.lastError());
    return Statement::runToEnd(q, QString());
}

// ---- opening ----

void TADOQuery::openCursor(QList<TFieldDef> *defs, Snapshot *rows)
{
    const TADOConnection::Operation operation(checkConnection());
    m_connection->open();
    if (m_commandText.trimmed().isEmpty())
        raise(QStringLiteral("The SQL text is empty"));
    if (sqlite3 *native = m_connection->nativeReading() ? m_connection->sqliteHandle() : nullptr) {
        SnapshotLoader::readNative(native, m_commandText, m_parameters, name(), defs, rows);
    } else if (PGconn *pg = m_connection->isPostgres() ? Pg::handle(m_connection->database()) : nullptr) {
        QList<TParameter> used;
        const QString text = Pg::prepareText(pg, m_commandText, m_parameters, &used);
        SnapshotLoader::readPostgres(pg, text, used, name(), defs, rows);
    } else {
        QSqlQuery q(m_connection->database());
        if (!q.prepare(m_commandText))
            throw EProviderError::fromSql(q.lastError());
        for (const TParameter &p : std::as_const(m_parameters))
            Statement::bind(q, QLatin1Char(':') + p.name, p.value);
        SnapshotLoader::readGeneric(q, name(), defs, rows);
    }
    m_writer.analyze(*defs, m_connection->database());
}

QString TADOQuery::readOnlyReason() const
{
    if (m_lockType == ltReadOnly)
        return QStringLiteral("its lock type is read-only");
    return m_writer.readOnlyReason();
}

// ---- writing changes ----

void TADOQuery::applyInsert(const RowValues &values, const QVector<bool> &changed, RowValues *stored)
{
    checkCanModify();
    const TADOConnection::Operation operation(checkConnection());
    m_writer.insert(openDatabase(), values, changed, stored);
}

void TADOQuery::applyUpdate(const RowValues &original, const RowValues &values,
                            const QVector<bool> &changed, RowValues *stored)
{
    checkCanModify();
    const TADOConnection::Operation operation(checkConnection());
    m_writer.update(openDatabase(), original, values, changed, stored);
}

void TADOQuery::applyDelete(const RowValues &original)
{
    checkCanModify();
    const TADOConnection::Operation operation(checkConnection());
    m_writer.remove(openDatabase(), original);
}
