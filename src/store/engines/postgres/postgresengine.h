#pragma once

#include "engine.h"

#include <QList>
#include <QString>

typedef struct pg_result PGresult;

// A PostgreSQL server, named by a libpq connection string in the data
// source: connected and written through Qt's driver, read through libpq a
// row at a time straight into the snapshot. Names in a user's statement
// match the table's ignoring case, as on SQLite (Pg::prepareText).
class PostgresEngine : public Engine
{
public:
    QString qtDriver() const override;
    const Dialect &dialect() const override;

    QString withoutPassword(const QString &dataSource, QString *password) const override;
    void open(QSqlDatabase &db, const QString &dataSource, const QString &password,
              std::shared_ptr<LockWait> lockWait) override;
    void createSample(const QString &dataSource, const QString &password, long long rows) const override;
    void createFrom(const QString &dataSource, const QString &password, const Import::Table &table,
                    const Import::Rows &rows, const std::function<void(qint64)> &progress,
                    Import::Stop *stop) const override;
    std::function<void()> canceller(const QSqlDatabase &db) const override;
    bool sessionLost(const QSqlDatabase &db) const override;
    QString commandText(const QSqlDatabase &db, const QString &sql) const override;
    void read(const QSqlDatabase &db, const QString &sql, const QList<TParameter> &parameters,
              const QString &component, QList<TFieldDef> *defs, Snapshot *rows) const override;
    QString takeWarnings() const override;
    QString errorText(const QSqlError &error) const override;

protected:
    void prepareCommand(const QSqlDatabase &db) const override;

private:
    struct Notice
    {
        bool warning; // severity WARNING: worth telling after a success
        QString text; // "SEVERITY: message detail"
    };

    static void noticeReceived(void *self, const PGresult *notice);
    // `text`, followed by the warnings and notices the server sent since
    // the command started, a line each.
    QString withNotices(const QString &text) const;

    mutable QList<Notice> m_notices;
    // The lock_timeout the session has, in seconds; -1 when not known.
    mutable int m_lockTimeoutSet = -1;
};
