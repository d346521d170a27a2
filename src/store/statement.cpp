#include "statement.h"
#include "errors.h"
#include "values.h"

#include <QSqlDriver>
#include <QSqlError>

namespace Statement {

void bind(QSqlQuery &q, const QString &placeholder, const QVariant &value)
{
    const StoredValue s = StoredValue::from(value);
    QVariant stored = s.toVariant();
    // A server coerces a number into the column's type, rounding 1.5 into
    // an integer column; as text it is parsed by the column's own rules and
    // refused where it does not fit, as a file's table refuses it.
    if (s.type == CellType::Real && q.driver() && q.driver()->dbmsType() == QSqlDriver::PostgreSQL)
        stored = QString::number(s.real, 'g', 17);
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
