#pragma once

#include <QString>

// The table Groups as the program expects it. The database enforces the
// types: what it refuses, it refuses with its own message.
namespace Schema {

QString groupsTableSql();

// Makes a new SQLite database at `path` holding Groups and `rows` generated
// sample rows. Never touches an existing file. Throws EDatabaseError.
void createSqliteDatabase(const QString &path, long long rows);

} // namespace Schema
