#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

class Engine;
class QSqlDatabase;

// Running writing statements through Qt's driver.
namespace Statement {

// Binds a value in its storage class (see StoredValue), as the engine's
// dialect binds it.
void bind(QSqlQuery &q, const Engine &engine, const QString &placeholder, const QVariant &value);

// Prepares `sql`, binds `values` in order and runs it. A refusal says the
// database's words alone: the row the user sees still being changed (or
// current) already tells what was not done.
QSqlQuery run(const QSqlDatabase &db, const Engine &engine, const QString &sql, const QVariantList &values);

// A writing statement commits only when it has run to its end: a change
// made on the first step (RETURNING) is rolled back if that commit fails
// (a lock held past the timeout, a full disk). Steps to the end, checks,
// and returns the number of rows the statement changed.
int runToEnd(QSqlQuery &q, const Engine &engine);

} // namespace Statement
