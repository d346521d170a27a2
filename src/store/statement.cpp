/*
 * Binds, runs and finishes writing statements, and throws the engine's error text as
 * EProviderError when one fails. The query from run() has been executed but not stepped through;
 * runToEnd() does that.
 */
#include "statement.h"
#include "engine.h"
#include "errors.h"
#include "values.h"

#include <QSqlError>

namespace Statement {

void bind(QSqlQuery &q, const Engine &engine, const QString &placeholder, const QVariant &value)
{
    const StoredValue s = StoredValue::from(value);
    // Seventeen significant digits are enough to bring a double back exactly from its text.
    const QVariant stored = s.type == CellType::Real && engine.dialect().realsAsText
        ? QVariant(QString::number(s.real, 'g', 17))
        : s.toVariant();
    if (placeholder.isEmpty())
        q.addBindValue(stored);
    else
        q.bindValue(placeholder, stored);
}

QSqlQuery run(const QSqlDatabase &db, const Engine &engine, const QString &sql, const QVariantList &values)
{
    engine.commandStarts(db);
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw EProviderError::inContext(engine.errorText(q.lastError()), QString());
    for (const QVariant &v : values)
        bind(q, engine, QString(), v);
    if (!q.exec())
        throw EProviderError::inContext(engine.errorText(q.lastError()), QString());
    return q;
}

int runToEnd(QSqlQuery &q, const Engine &engine)
{
    while (q.next()) {
    }
    // next() returns false at the end and on failure alike; lastError() tells them apart.
    if (q.lastError().isValid())
        throw EProviderError::inContext(engine.errorText(q.lastError()), QString());
    // Read before finish() lets go of the result.
    const int affected = q.numRowsAffected();
    q.finish();
    return affected;
}

} // namespace Statement
