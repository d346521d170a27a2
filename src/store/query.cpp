#include "query.h"
#include "connection.h"
#include "errors.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

namespace {

const QString conflictText()
{
    return QStringLiteral("The row was changed or deleted by another user since it was read; "
                          "nothing was overwritten");
}

TFieldType typeFromDeclaration(const QString &declared, int *size)
{
    const QString t = declared.toUpper();
    *size = 0;
    if (t.isEmpty())
        return ftUnknown;
    if (t.contains(QLatin1String("INT")))
        return ftInteger;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT"))) {
        static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
        const auto m = sizeRe.match(t);
        if (m.hasMatch())
            *size = m.captured(1).toInt();
        return ftString;
    }
    if (t.contains(QLatin1String("BLOB")))
        return ftBlob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return ftFloat;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return ftDateTime;
    if (t.contains(QLatin1String("BOOL")))
        return ftBoolean;
    return ftFloat;
}

TFieldType typeFromMeta(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        return ftInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return ftFloat;
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    default:
        return ftString;
    }
}

// Columns without a declared type take the type of their first stored value.
void inferTypes(QList<TFieldDef> *defs, const Snapshot &rows)
{
    for (int c = 0; c < defs->size(); ++c) {
        TFieldDef &def = (*defs)[c];
        if (def.dataType != ftUnknown)
            continue;
        def.dataType = ftString;
        for (int r = 0; r < rows.rowCount(); ++r) {
            const CellType t = rows.type(rows.slotAt(r), c);
            if (t == CellType::Null)
                continue;
            def.dataType = t == CellType::Integer ? ftInteger
                         : t == CellType::Real ? ftFloat
                         : t == CellType::Blob ? ftBlob : ftString;
            break;
        }
    }
}

} // namespace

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

QString TADOQuery::quoted(const QString &identifier) const
{
    return m_connection->database().driver()->escapeIdentifier(identifier, QSqlDriver::FieldName);
}

QString TADOQuery::nullSafeEquals(const QString &column, const QString &placeholder) const
{
    // NULL matches NULL: a column that was empty when read must still be.
    if (m_connection->isSqlite())
        return quoted(column) + QStringLiteral(" IS ") + placeholder;
    return quoted(column) + QStringLiteral(" IS NOT DISTINCT FROM ") + placeholder;
}

// ---- executing ----

// The value a parameter sends: an empty text is a text, not NULL.
static QVariant boundValue(const TParameter &p)
{
    if (p.value.metaType().id() == QMetaType::QString && p.value.toString().isNull())
        return QStringLiteral("");
    return p.value;
}

// Runs the command text on `q`: as it stands when the query has no
// parameters, prepared with them bound by name when it has.
bool TADOQuery::runCommandText(QSqlQuery &q) const
{
    if (m_parameters.isEmpty())
        return q.exec(m_commandText);
    if (!q.prepare(m_commandText))
        return false;
    for (const TParameter &p : m_parameters)
        q.bindValue(QLatin1Char(':') + p.name, boundValue(p));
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
    return runToEnd(q, QString());
}

// ---- opening ----

void TADOQuery::openCursor(QList<TFieldDef> *defs, Snapshot *rows)
{
    const TADOConnection::Operation operation(checkConnection());
    m_connection->open();
    if (m_commandText.trimmed().isEmpty())
        raise(QStringLiteral("The SQL text is empty"));
    if (m_connection->sqliteHandle())
        loadNative(defs, rows);
    else
        loadGeneric(defs, rows);
    inferTypes(defs, *rows);
    findUpdateTarget(*defs);
}

// Reads the whole result through SQLite's own interface straight into the
// snapshot, then finalizes the statement: no read lock stays behind.
void TADOQuery::loadNative(QList<TFieldDef> *defs, Snapshot *rows)
{
    sqlite3 *db = m_connection->sqliteHandle();
    const QByteArray sql = m_commandText.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, &tail) != SQLITE_OK)
        throw EProviderError(QString::fromUtf8(sqlite3_errmsg(db)));
    struct Finalizer { sqlite3_stmt *s; ~Finalizer() { sqlite3_finalize(s); } } finalizer{stmt};
    if (!stmt)
        raise(QStringLiteral("The SQL text is empty"));
    if (tail && !QByteArray(tail).trimmed().isEmpty() && QByteArray(tail).trimmed() != ";")
        raise(QStringLiteral("Only one SQL statement can be opened at a time"));
    const int columns = sqlite3_column_count(stmt);
    if (columns == 0)
        raise(QStringLiteral("The statement returns no rows to show"));
    for (const TParameter &p : std::as_const(m_parameters)) {
        const int index = sqlite3_bind_parameter_index(stmt, (QLatin1Char(':') + p.name).toUtf8().constData());
        if (index == 0)
            continue;
        const QVariant v = boundValue(p);
        switch (v.isNull() ? QMetaType::UnknownType : v.metaType().id()) {
        case QMetaType::UnknownType:
            sqlite3_bind_null(stmt, index);
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        default: {
            const QByteArray text = v.toString().toUtf8();
            sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }

    for (int c = 0; c < columns; ++c) {
        TFieldDef def;
        def.name = QString::fromUtf8(sqlite3_column_name(stmt, c));
        def.dataType = typeFromDeclaration(QString::fromUtf8(sqlite3_column_decltype(stmt, c)), &def.size);
        if (const char *table = sqlite3_column_table_name(stmt, c)) {
            def.tableName = QString::fromUtf8(table);
            def.originName = QString::fromUtf8(sqlite3_column_origin_name(stmt, c));
            int notNull = 0, primaryKey = 0, autoInc = 0;
            if (sqlite3_table_column_metadata(db, sqlite3_column_database_name(stmt, c), table,
                                              sqlite3_column_origin_name(stmt, c), nullptr, nullptr,
                                              &notNull, &primaryKey, &autoInc) == SQLITE_OK) {
                def.required = notNull;
                if (autoInc && def.dataType == ftInteger)
                    def.dataType = ftAutoInc;
            }
        }
        defs->append(def);
    }

    Snapshot result(columns);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const std::uint32_t slot = result.newSlot();
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                result.putInteger(slot, c, sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                result.putReal(slot, c, sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT: {
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                result.putText(slot, c, text, std::uint32_t(sqlite3_column_bytes(stmt, c)));
                break;
            }
            case SQLITE_BLOB: {
                const char *blob = static_cast<const char *>(sqlite3_column_blob(stmt, c));
                result.putBlob(slot, c, blob, std::uint32_t(sqlite3_column_bytes(stmt, c)));
                break;
            }
            default:
                break; // NULL: the new slot is NULL already
            }
        }
    }
    if (rc != SQLITE_DONE)
        throw EProviderError(QString::fromUtf8(sqlite3_errmsg(db)));
    result.finishLoading();
    *rows = std::move(result);
}

// Any other database: Qt's driver, read forward only.
void TADOQuery::loadGeneric(QList<TFieldDef> *defs, Snapshot *rows)
{
    QSqlQuery q(m_connection->database());
    q.setForwardOnly(true);
    if (!runCommandText(q))
        throw EProviderError::fromSql(q.lastError());
    if (!q.isSelect())
        raise(QStringLiteral("The statement returns no rows to show"));
    const QSqlRecord record = q.record();
    const int columns = int(record.count());
    for (int c = 0; c < columns; ++c) {
        const QSqlField f = record.field(c);
        TFieldDef def;
        def.name = f.name();
        def.dataType = typeFromMeta(f.metaType());
        def.size = def.dataType == ftString && f.length() > 0 ? f.length() : 0;
        def.tableName = f.tableName();
        def.originName = f.tableName().isEmpty() ? QString() : f.name();
        def.required = f.requiredStatus() == QSqlField::Required;
        if (f.isAutoValue() && def.dataType == ftInteger)
            def.dataType = ftAutoInc;
        defs->append(def);
    }
    Snapshot result(columns);
    while (q.next()) {
        const std::uint32_t slot = result.newSlot();
        for (int c = 0; c < columns; ++c)
            result.putValue(slot, c, q.value(c));
    }
    if (q.lastError().isValid())
        throw EProviderError::fromSql(q.lastError());
    q.finish();
    result.finishLoading();
    *rows = std::move(result);
}

void TADOQuery::findUpdateTarget(const QList<TFieldDef> &defs)
{
    m_table.clear();
    m_baseColumns.clear();
    m_keyColumns.clear();
    m_readOnlyReason.clear();
    for (const TFieldDef &def : defs) {
        m_baseColumns.append(def.tableName.isEmpty() ? QString() : def.originName);
        if (def.tableName.isEmpty())
            continue;
        if (m_table.isEmpty())
            m_table = def.tableName;
        else if (m_table.compare(def.tableName, Qt::CaseInsensitive) != 0)
            m_readOnlyReason = QStringLiteral("its rows come from more than one table");
    }
    if (m_table.isEmpty()) {
        m_readOnlyReason = QStringLiteral("its rows come from no table");
        return;
    }
    // A column of the table that stands twice may come from two rows of it
    // (a join of the table with itself): a change could reach the wrong row.
    for (int i = 0; i < m_baseColumns.size(); ++i)
        for (int j = i + 1; j < m_baseColumns.size(); ++j)
            if (!m_baseColumns[i].isEmpty() && m_baseColumns[i].compare(m_baseColumns[j], Qt::CaseInsensitive) == 0)
                m_readOnlyReason = QStringLiteral("the column %1 appears more than once").arg(m_baseColumns[i]);
    if (!m_readOnlyReason.isEmpty())
        return;
    const QSqlIndex key = m_connection->database().primaryIndex(m_table);
    if (key.isEmpty()) {
        m_readOnlyReason = QStringLiteral("the table has no primary key");
        return;
    }
    for (int k = 0; k < key.count(); ++k) {
        const QString name = key.fieldName(k);
        int found = -1;
        for (int i = 0; i < m_baseColumns.size() && found < 0; ++i)
            if (m_baseColumns[i].compare(name, Qt::CaseInsensitive) == 0)
                found = i;
        if (found < 0) {
            m_readOnlyReason = QStringLiteral("the key column %1 is not among its columns").arg(name);
            return;
        }
        m_keyColumns.append(found);
    }
}

QString TADOQuery::readOnlyReason() const
{
    if (m_lockType == ltReadOnly)
        return QStringLiteral("its lock type is read-only");
    return m_readOnlyReason;
}

// ---- writing changes ----

// Prepares `sql`, binds every value in order and runs it. A refusal says
// what was refused, then the database's own words.
QSqlQuery TADOQuery::runStatement(const QSqlDatabase &db, const QString &sql, const QVariantList &binds,
                                  const QString &context)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw EProviderError::fromSql(q.lastError(), context);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw EProviderError::fromSql(q.lastError(), context);
    return q;
}

// A writing statement commits only when it has run to its end: a change
// made on the first step (RETURNING) is rolled back if that commit fails
// (a lock held past the timeout, a full disk). Step to the end and check.
// Returns the number of rows the statement changed.
int TADOQuery::runToEnd(QSqlQuery &q, const QString &context)
{
    while (q.next()) {
    }
    if (q.lastError().isValid())
        throw EProviderError::fromSql(q.lastError(), context);
    const int affected = q.numRowsAffected();
    q.finish();
    return affected;
}

QString TADOQuery::returningList() const
{
    QStringList cols;
    for (const QString &c : m_baseColumns)
        if (!c.isEmpty())
            cols.append(quoted(c));
    return cols.join(QStringLiteral(", "));
}

void TADOQuery::readReturned(QSqlQuery &q, RowValues *stored) const
{
    int next = 0;
    for (int i = 0; i < m_baseColumns.size(); ++i)
        if (!m_baseColumns[i].isEmpty())
            (*stored)[i] = q.value(next++);
}

void TADOQuery::applyInsert(const RowValues &values, const QVector<bool> &changed, RowValues *stored)
{
    checkCanModify();
    const TADOConnection::Operation operation(checkConnection());
    QSqlDatabase db = openDatabase();
    QStringList cols, marks;
    QVariantList binds;
    for (int i = 0; i < m_baseColumns.size(); ++i) {
        if (!changed[i] || m_baseColumns[i].isEmpty())
            continue;
        cols.append(quoted(m_baseColumns[i]));
        marks.append(QStringLiteral("?"));
        binds.append(values[i]);
    }
    const QString table = db.driver()->escapeIdentifier(m_table, QSqlDriver::TableName);
    const QString sql = cols.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(table, returningList())
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
              .arg(table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), returningList());
    const QString context = QStringLiteral("The row was not stored");
    QSqlQuery q = runStatement(db, sql, binds, context);
    const bool returned = q.next();
    if (returned)
        readReturned(q, stored);
    runToEnd(q, context);
    if (!returned)
        throw EDatabaseError(QStringLiteral("The database did not store the new row"));
}

void TADOQuery::applyUpdate(const RowValues &original, const RowValues &values,
                            const QVector<bool> &changed, RowValues *stored)
{
    checkCanModify();
    const TADOConnection::Operation operation(checkConnection());
    QSqlDatabase db = openDatabase();
    QStringList sets, where;
    QVariantList setBinds, whereBinds;
    for (int i = 0; i < m_baseColumns.size(); ++i) {
        if (!changed[i] || m_baseColumns[i].isEmpty())
            continue;
        sets.append(quoted(m_baseColumns[i]) + QStringLiteral(" = ?"));
        setBinds.append(values[i]);
    }
    if (sets.isEmpty())
        return; // only computed columns changed: nothing to store
    // The row is named by its key and by what the changed columns held when
    // read; if someone changed either since, no row matches.
    for (int k : std::as_const(m_keyColumns)) {
        where.append(nullSafeEquals(m_baseColumns[k], QStringLiteral("?")));
        whereBinds.append(original[k]);
    }
    for (int i = 0; i < m_baseColumns.size(); ++i) {
        if (!changed[i] || m_baseColumns[i].isEmpty() || m_keyColumns.contains(i))
            continue;
        where.append(nullSafeEquals(m_baseColumns[i], QStringLiteral("?")));
        whereBinds.append(original[i]);
    }
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
        .arg(db.driver()->escapeIdentifier(m_table, QSqlDriver::TableName),
             sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")), returningList());
    const QString context = QStringLiteral("The row was not stored");
    QSqlQuery q = runStatement(db, sql, setBinds + whereBinds, context);
    const bool returned = q.next();
    if (returned)
        readReturned(q, stored);
    runToEnd(q, context);
    if (!returned)
        throw EDatabaseError(conflictText());
}

void TADOQuery::applyDelete(const RowValues &original)
{
    checkCanModify();
    const TADOConnection::Operation operation(checkConnection());
    QSqlDatabase db = openDatabase();
    QStringList where;
    QVariantList binds;
    for (int i = 0; i < m_baseColumns.size(); ++i) {
        if (m_baseColumns[i].isEmpty())
            continue;
        where.append(nullSafeEquals(m_baseColumns[i], QStringLiteral("?")));
        binds.append(original[i]);
    }
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2")
        .arg(db.driver()->escapeIdentifier(m_table, QSqlDriver::TableName), where.join(QStringLiteral(" AND ")));
    const QString context = QStringLiteral("The row was not deleted");
    QSqlQuery q = runStatement(db, sql, binds, context);
    const int affected = runToEnd(q, context);
    if (affected < 1)
        throw EDatabaseError(conflictText());
}
