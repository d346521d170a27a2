#pragma once

#include "field.h"
#include "values.h"

#include <QList>
#include <QStringList>
#include <QVector>

class Engine;
class QSqlDatabase;
class QSqlQuery;

// Where the changes to a result's rows go, and the statements that write
// them. Rows are named by their key and by their values as they were read,
// so a row someone else changed since is refused (EConflictError) rather
// than overwritten; inserts and updates read back what the table now holds.
class RowWriter
{
public:
    // Finds the base table, the result's columns in it and its key.
    void analyze(const QList<TFieldDef> &defs);
    // Why the rows cannot be changed; empty when they can.
    QString readOnlyReason() const { return m_readOnlyReason; }

    // `stored` receives the row as the table holds it now; entries left
    // invalid are columns the table does not have (computed ones).
    void insert(const QSqlDatabase &db, const Engine &engine, const RowValues &values, const QVector<bool> &changed,
                RowValues *stored) const;
    void update(const QSqlDatabase &db, const Engine &engine, const RowValues &original, const RowValues &values,
                const QVector<bool> &changed, RowValues *stored) const;
    void remove(const QSqlDatabase &db, const Engine &engine, const RowValues &original) const;

private:
    QString returningList(const QSqlDatabase &db, const Engine &engine) const;
    // Runs a statement with RETURNING to its end; whether it returned a row,
    // read into `stored`.
    bool runReturning(const QSqlDatabase &db, const Engine &engine, const QString &sql, const QVariantList &binds,
                      RowValues *stored) const;

    QString m_table;
    QStringList m_baseColumns; // per result column: its name in the table, empty if computed
    QList<TFieldType> m_types; // per result column
    QList<int> m_keyColumns;
    QString m_readOnlyReason;
};
