#include "query.h"
#include "connection.h"
#include "engine.h"
#include "errors.h"
#include "statement.h"
#include <QCoreApplication>

#include <QSqlError>
#include <QSqlQuery>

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
    raise(QCoreApplication::translate("TDataSet", "Parameter '%1' not found").arg(name));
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
        raise(QCoreApplication::translate("TDataSet", "Missing Connection or ConnectionString"));
    return m_connection;
}

TADOConnection *TADOQuery::openConnection()
{
    TADOConnection *c = checkConnection();
    c->open();
    if (m_commandText.trimmed().isEmpty())
        raise(EDatabaseError::emptySqlText());
    return c;
}

// ---- executing ----

// Runs the command text on `q`: as it stands when the query has no
// parameters, prepared with them bound by name when it has.
bool TADOQuery::runCommandText(QSqlQuery &q) const
{
    const Engine &engine = m_connection->engine();
    const QString text = engine.commandText(m_connection->database(), m_commandText);
    if (m_parameters.isEmpty())
        return q.exec(text);
    if (!q.prepare(text))
        return false;
    for (const TParameter &p : m_parameters)
        Statement::bind(q, engine, QLatin1Char(':') + p.name, p.value);
    return q.exec();
}

int TADOQuery::execSQL()
{
    // A row pending in a list on this connection is stored (or refused)
    // before the statement runs, never after it.
    checkConnection()->checkBrowseModes();
    int affected = 0;
    m_connection->run([&] {
        const Engine &engine = openConnection()->engine();
        QSqlQuery q(m_connection->database());
        engine.commandStarts(m_connection->database());
        if (!runCommandText(q))
            throw EProviderError::inContext(engine.errorText(q.lastError()), QString());
        affected = Statement::runToEnd(q, engine);
    }, TADOConnection::Work::Write);
    return affected;
}

// ---- opening ----

void TADOQuery::openCursor(QList<TFieldDef> *defs, Snapshot *rows)
{
    checkConnection()->run([&] {
        openConnection()->engine().read(m_connection->database(), m_commandText, m_parameters, name(), defs, rows);
    }, TADOConnection::Work::Read);
    m_writer.analyze(*defs);
}

QString TADOQuery::readOnlyReason() const
{
    if (m_lockType == ltReadOnly)
        return QCoreApplication::translate("TDataSet", "its lock type is read-only");
    return m_writer.readOnlyReason();
}

// ---- writing changes ----

// Each change to a row opens the connection again first if its session was
// lost; a failure to open says so in the opening's words, as at the start,
// and a refusal of the change is the database's words alone.
void TADOQuery::applyInsert(const RowValues &values, const QVector<bool> &changed, RowValues *stored)
{
    checkCanModify();
    checkConnection()->run([&] {
        m_connection->open();
        m_writer.insert(m_connection->database(), m_connection->engine(), values, changed, stored);
    }, TADOConnection::Work::Write);
}

void TADOQuery::applyUpdate(const RowValues &original, const RowValues &values,
                            const QVector<bool> &changed, RowValues *stored)
{
    checkCanModify();
    checkConnection()->run([&] {
        m_connection->open();
        m_writer.update(m_connection->database(), m_connection->engine(), original, values, changed, stored);
    }, TADOConnection::Work::Write);
}

void TADOQuery::applyDelete(const RowValues &original)
{
    checkCanModify();
    checkConnection()->run([&] {
        m_connection->open();
        m_writer.remove(m_connection->database(), m_connection->engine(), original);
    }, TADOConnection::Work::Delete);
}
