#pragma once

#include "engine.h"

#include <QElapsedTimer>

struct sqlite3;

// A database file through SQLite: opened by absolute path and never
// created, read through SQLite's own interface straight into the snapshot,
// written through Qt's driver. Other processes share the file: a lock they
// hold is waited for with a busy handler, which stops when the user stops
// waiting for the work (CommandJob).
class SqliteEngine : public Engine
{
public:
    QString qtDriver() const override;
    const Dialect &dialect() const override;

    QString withoutPassword(const QString &dataSource, QString *) const override { return dataSource; }
    void open(QSqlDatabase &db, const QString &dataSource, const QString &password,
              std::shared_ptr<LockWait> lockWait) override;
    void createSample(const QString &dataSource, const QString &password, long long rows) const override;
    void createFrom(const QString &dataSource, const QString &password, const Import::Table &table,
                    const Import::Rows &rows, const std::function<void(qint64)> &progress,
                    Import::Stop *stop) const override;
    std::function<void()> canceller(const QSqlDatabase &db) const override;
    QString errorText(const QSqlError &error) const override;
    bool sessionLost(const QSqlDatabase &db) const override;
    void read(const QSqlDatabase &db, const QString &sql, const QList<TParameter> &parameters,
              const QString &component, QList<TFieldDef> *defs, Snapshot *rows) const override;

private:
    static int busyHandler(void *self, int count);

    QElapsedTimer m_waitClock;
};
