#pragma once

#include <QString>

// The table Groups as the program expects it. The database enforces the
// types: what it refuses, it refuses with its own message.
namespace Schema {

QString groupsTableSql();
// The same table for a PostgreSQL server: the same names as declared, a
// key the server generates, the same defaults and rules.
QString postgresGroupsTableSql();

// Makes a new SQLite database at `path` holding Groups and `rows` generated
// sample rows. Never touches an existing file. Throws EDatabaseError.
void createSqliteDatabase(const QString &path, long long rows);

// Creates Groups with `rows` sample rows in the PostgreSQL database that the
// libpq connection string `conninfo` names (a password may come with it or
// from libpq's own sources), in one transaction. Refuses a database whose
// visible tables include Groups in any letter case.
void createPostgresTable(const QString &conninfo, const QString &password, long long rows);

} // namespace Schema
