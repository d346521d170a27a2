#pragma once

#include "store/field.h"
#include "store/parameter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
class QSqlDatabase;

// What a PostgreSQL server needs beyond Qt's driver: names that match
// ignoring case, what the catalogue says of a result's columns, errors in
// the server's words, and connection strings whose password never shows.
namespace Pg {

struct ResultDeleter { void operator()(PGresult *r) const; };
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A libpq connection string taken apart. `options` holds every keyword but
// the password, quoted for libpq; `shown` is the same for messages.
struct ConnInfo
{
    QString options;
    QString password;
    QString shown;
    bool valid = false;
};
ConnInfo parseConnInfo(const QString &conninfo);
// The connection string with any password keyword taken out.
QString withoutPassword(const QString &conninfo);

// The native handle of an open connection of Qt's PostgreSQL driver.
PGconn *handle(const QSqlDatabase &db);
// Whether an open connection still reaches its server: a server that shut
// down or ended our session has closed the socket, which shows without
// waiting.
bool reachable(PGconn *conn);

// The server's own words: the primary message (and its detail) without
// libpq's severity label.
QString errorText(const PGresult *result, PGconn *conn);
// The same for a message as libpq gives it (PQerrorMessage, Qt's driver):
// without its severity label, statement pointer, hint, context and final
// line break; the message's own line breaks and spaces stay.
QString cleanErrorText(const QString &text);

// Folds names as SQLite does: an unquoted name that matches no table or
// column exactly (PostgreSQL folds it to lower case) but matches exactly one
// ignoring case is quoted in that one's spelling, so "select * from groups"
// reaches the table "Groups". With `used`, the marks ":name" of
// `parameters` become "$1", "$2"… in the order of first use, and `used`
// receives those parameters in that order. Text in quotes, comments and
// dollar-quoted bodies is never touched.
QString prepareText(PGconn *conn, const QString &sql, const QList<TParameter> &parameters = {},
                    QList<TParameter> *used = nullptr);

// Fills in the base table, its name for each column, generated keys and
// the table's primary key of a result's columns, given each column's table
// and column number as the result names them (table 0: an expression).
void describeOrigins(PGconn *conn, const QList<std::pair<unsigned, int>> &origins, QList<TFieldDef> *defs);

} // namespace Pg
