#include "statement.h"
#include "errors.h"
#include "values.h"

#include <QSqlError>

namespace Statement {

void bind(QSqlQuery &q, const QString &placeholder, const QVariant &value)
{
    const QVariant stored = StoredValue::from(value).toVariant();
    if (placeholder.isEmpty())
        q.addBindValue(stored);
    else
        q.bindValue(placeholder, stored);
}

QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, const QString &context)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw EProviderError::fromSql(q.lastError(), context);
    for (const QVariant &v : values)
        bind(q, QString(), v);
    if (!q.exec())
        throw EProviderError::fromSql(q.lastError(), context);
    return q;
}

int runToEnd(QSqlQuery &q, const QString &context)
{
    while (q.next()) {
    }
    if (q.lastError().isValid())
        throw EProviderError::fromSql(q.lastError(), context);
    const int affected = q.numRowsAffected();
    q.finish();
    return affected;
}

} // namespace Statement
