#pragma once

#include <QString>
#include <QStringList>

// A real database of one engine for the tests, and a second, independent
// session on it that plays another process or another user. Each engine
// has one, in its own folder (its engine.conf names it); TestDb
// (testdb.h) chooses among them.
class TestBackend
{
public:
    virtual ~TestBackend() = default;

    // Why no database of this engine can be made here (no test server), or
    // nothing.
    virtual QString missing() const { return QString(); }

    // Makes a database holding Groups with `rows` sample rows. `folder` is a
    // fresh folder of the test's own; a file engine makes `fileName` in it.
    virtual void create(const QString &folder, const QString &fileName, long long rows) = 0;
    // The program's connection string for that database.
    virtual QString connectionString() const = 0;
    // The database file, or nothing on a server.
    virtual QString path() const { return QString(); }

    // Runs `sql` (one statement or several) on the independent session.
    // The first column of every row it returns goes to `firstColumn` (NULL
    // as "<NULL>"), the database's words to `error` when it fails. It waits
    // for another session's lock at most `busyMs`, or, when that is -1, as
    // long as the session does by default.
    virtual bool run(const QString &sql, QStringList *firstColumn, QString *error, int busyMs) = 0;
    // Rolls back a transaction the independent session has open.
    virtual void rollback() = 0;
    // Forgets the independent session: the next one opens whatever the
    // database's name means now.
    virtual void reopen() {}

    // The whole table in key order.
    virtual QString listSql() const { return QStringLiteral("SELECT * FROM Groups ORDER BY ID"); }
    // Words of the database's refusal of a value by one of the table's
    // rules: "check" (a CHECK), "not null", "type" (the column's type).
    virtual QString refusal(const QString &rule) const = 0;
    // `sql` (may be empty) in a transaction that holds the whole table
    // exclusively, or fails at once if it cannot.
    virtual QString exclusively(const QString &sql) const = 0;
};
