#pragma once

#include "field.h"
#include "parameter.h"
#include "snapshot.h"

#include <QList>

struct sqlite3;
typedef struct pg_conn PGconn;
class QSqlQuery;

// Reads a statement's whole result into a snapshot, with the description of
// its columns. Complaints about the statement itself ("only one statement")
// are raised in the name of `component`; the database's own errors carry
// its text.
namespace SnapshotLoader {

// Through SQLite's own interface, straight into the snapshot. The statement
// is finalized before this returns: no read lock stays behind.
void readNative(sqlite3 *db, const QString &sql, const QList<TParameter> &parameters, const QString &component,
                QList<TFieldDef> *defs, Snapshot *rows);

// A PostgreSQL server through libpq, a row at a time straight into the
// snapshot. `sql` uses $1, $2… for `parameters` (Pg::prepareText).
void readPostgres(PGconn *conn, const QString &sql, const QList<TParameter> &parameters, const QString &component,
                  QList<TFieldDef> *defs, Snapshot *rows);

// Any database, through Qt's driver, read forward only. `q` is prepared
// with its parameters bound, not yet run.
void readGeneric(QSqlQuery &q, const QString &component, QList<TFieldDef> *defs, Snapshot *rows);

} // namespace SnapshotLoader
