/*
 * Works out whether a result's rows can be traced back to one table, and writes their changes
 * there. analyze() runs first, each time the columns are known: it fills the per-column lists and
 * the key positions that the writing methods rely on, or leaves a reason why the rows are
 * read-only. Insert and update then build a statement with RETURNING, and runReturning() copies
 * the row it gives back into the caller's values. Delete only counts the rows it removed. Values
 * always travel as binds, and only names are written into the SQL.
 */
#include "rowwriter.h"
#include "engine.h"
#include "errors.h"
#include "statement.h"
#include <QCoreApplication>

#include <QSqlDriver>
#include <QSqlQuery>

namespace {

QString quoted(const QSqlDatabase &db, const QString &identifier, QSqlDriver::IdentifierType type)
{
    return db.driver()->escapeIdentifier(identifier, type);
}

// NULL matches NULL: a column that was empty when read must still be.
QString nullSafeEquals(const QSqlDatabase &db, const Engine &engine, const QString &column)
{
    return engine.dialect().nullSafeEquals.arg(quoted(db, column, QSqlDriver::FieldName));
}

} // namespace

void RowWriter::analyze(const QList<TFieldDef> &defs)
{
    // A query can be opened again with other columns, so nothing of the last analysis may remain;
    // an empty reason at the end means the rows can be changed.
    m_table.clear();
    m_baseColumns.clear();
    m_keyColumns.clear();
    m_readOnlyReason.clear();
    m_types.clear();
    for (const TFieldDef &def : defs) {
        m_types.append(def.dataType);
        // All later loops take an empty name as the mark of a computed column and skip it.
        m_baseColumns.append(def.tableName.isEmpty() ? QString() : def.originName);
        if (def.tableName.isEmpty())
            continue;
        if (m_table.isEmpty())
            m_table = def.tableName;
        else if (m_table.compare(def.tableName, Qt::CaseInsensitive) != 0)
            m_readOnlyReason = QCoreApplication::translate("TDataSet", "its rows come from more than one table");
    }
    if (m_table.isEmpty()) {
        m_readOnlyReason = QCoreApplication::translate("TDataSet", "its rows come from no table");
        return;
    }
    // A column of the table that stands twice may come from two rows of it
    // (a join of the table with itself): a change could reach the wrong row.
    for (int i = 0; i < m_baseColumns.size(); ++i)
        for (int j = i + 1; j < m_baseColumns.size(); ++j)
            if (!m_baseColumns[i].isEmpty() && m_baseColumns[i].compare(m_baseColumns[j], Qt::CaseInsensitive) == 0)
                m_readOnlyReason = QCoreApplication::translate("TDataSet", "the column %1 appears more than once")
                                       .arg(m_baseColumns[i]);
    if (!m_readOnlyReason.isEmpty())
        return;
    // By now every column with a table has the same one, so it does not matter whose copy of the
    // key is kept.
    QStringList key;
    for (const TFieldDef &def : defs)
        if (!def.tableName.isEmpty())
            key = def.tableKey;
    if (key.isEmpty()) {
        m_readOnlyReason = QCoreApplication::translate("TDataSet", "the table has no primary key");
        return;
    }
    for (const QString &name : std::as_const(key)) {
        // Positions are kept in key order: for the columns Name, ID and the key ID, m_keyColumns
        // becomes [1]. Without the whole key among the columns a row could not be named, so one
        // missing part makes the result read-only.
        int found = -1;
        for (int i = 0; i < m_baseColumns.size() && found < 0; ++i)
            if (m_baseColumns[i].compare(name, Qt::CaseInsensitive) == 0)
                found = i;
        if (found < 0) {
            m_readOnlyReason = QCoreApplication::translate("TDataSet", "the key column %1 is not among its columns")
                                   .arg(name);
            return;
        }
        m_keyColumns.append(found);
    }
}

QString RowWriter::returningList(const QSqlDatabase &db, const Engine &engine) const
{
    // The order and the skipped columns must be the same as in runReturning(), which reads the
    // values back by position.
    QStringList cols;
    for (int i = 0; i < m_baseColumns.size(); ++i)
        if (!m_baseColumns[i].isEmpty())
            cols.append(quoted(db, m_baseColumns[i], QSqlDriver::FieldName)
                        + (m_types[i] == ftDateTime ? engine.dialect().dateTimeReturned : QString()));
    return cols.join(QStringLiteral(", "));
}

bool RowWriter::runReturning(const QSqlDatabase &db, const Engine &engine, const QString &sql,
                             const QVariantList &binds, RowValues *stored) const
{
    QSqlQuery q = Statement::run(db, engine, sql, binds);
    const bool returned = q.next();
    if (returned) {
        // `next` counts returned values and `i` result columns. With ID, a computed column and
        // Name, values 0 and 1 go to entries 0 and 2, and entry 1 is left as it was.
        int next = 0;
        for (int i = 0; i < m_baseColumns.size(); ++i)
            if (!m_baseColumns[i].isEmpty())
                (*stored)[i] = q.value(next++);
    }
    // The values are copied before this, as the statement is run to its end here whether or not it
    // gave a row.
    Statement::runToEnd(q, engine);
    return returned;
}

void RowWriter::insert(const QSqlDatabase &db, const Engine &engine, const RowValues &values,
                       const QVector<bool> &changed, RowValues *stored) const
{
    QStringList cols, marks;
    QVariantList binds;
    for (int i = 0; i < m_baseColumns.size(); ++i) {
        // A column the user did not set is left out rather than sent as NULL, so the table's own
        // default applies.
        if (!changed[i] || m_baseColumns[i].isEmpty())
            continue;
        cols.append(quoted(db, m_baseColumns[i], QSqlDriver::FieldName));
        marks.append(QStringLiteral("?"));
        binds.append(values[i]);
    }
    const QString table = quoted(db, m_table, QSqlDriver::TableName);
    // With no column set, an empty column list is avoided by DEFAULT VALUES. The texts go into one
    // arg() call, which fills all places at once, so a "%2" within a name is not taken for a
    // place.
    const QString sql = cols.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(table, returningList(db, engine))
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
              .arg(table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                   returningList(db, engine));
    if (!runReturning(db, engine, sql, binds, stored))
        throw EDatabaseError(QCoreApplication::translate("TDataSet", "The database did not store the new row"));
}

void RowWriter::update(const QSqlDatabase &db, const Engine &engine, const RowValues &original,
                       const RowValues &values, const QVector<bool> &changed, RowValues *stored) const
{
    QStringList sets, where;
    QVariantList setBinds, whereBinds;
    for (int i = 0; i < m_baseColumns.size(); ++i) {
        if (!changed[i] || m_baseColumns[i].isEmpty())
            continue;
        sets.append(quoted(db, m_baseColumns[i], QSqlDriver::FieldName) + QStringLiteral(" = ?"));
        setBinds.append(values[i]);
    }
    // Returns before any SQL is run, with `stored` untouched.
    if (sets.isEmpty())
        return; // only computed columns changed: nothing to store
    // The row is named by its key and by what the changed columns held when
    // read; if someone changed either since, no row matches.
    for (int k : m_keyColumns) {
        where.append(nullSafeEquals(db, engine, m_baseColumns[k]));
        // The key's value as read, not the new one: a change of ID from 5 to 6 must still find row
        // 5.
        whereBinds.append(original[k]);
    }
    // Changed columns only, key columns being named above already. Two users who change different
    // columns of one row therefore both succeed; the same column changed by both is a conflict for
    // the second.
    for (int i = 0; i < m_baseColumns.size(); ++i) {
        if (!changed[i] || m_baseColumns[i].isEmpty() || m_keyColumns.contains(i))
            continue;
        where.append(nullSafeEquals(db, engine, m_baseColumns[i]));
        whereBinds.append(original[i]);
    }
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
        .arg(quoted(db, m_table, QSqlDriver::TableName), sets.join(QStringLiteral(", ")),
             where.join(QStringLiteral(" AND ")), returningList(db, engine));
    // Binds follow the question marks, SET before WHERE: Name changed from A to B in row 5 binds
    // B, 5, A. No row returned means that none matched any more.
    if (!runReturning(db, engine, sql, setBinds + whereBinds, stored))
        throw EConflictError();
}

void RowWriter::remove(const QSqlDatabase &db, const Engine &engine, const RowValues &original) const
{
    QStringList where;
    QVariantList binds;
    // Stricter than update(): every base column is compared, the key among them, so a row changed
    // in any column shown since it was read is not deleted.
    for (int i = 0; i < m_baseColumns.size(); ++i) {
        if (m_baseColumns[i].isEmpty())
            continue;
        where.append(nullSafeEquals(db, engine, m_baseColumns[i]));
        binds.append(original[i]);
    }
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2")
        .arg(quoted(db, m_table, QSqlDriver::TableName), where.join(QStringLiteral(" AND ")));
    QSqlQuery q = Statement::run(db, engine, sql, binds);
    // There is no RETURNING here, so the count of affected rows tells whether the row was still as
    // read.
    if (Statement::runToEnd(q, engine) < 1)
        throw EConflictError();
}
