#pragma once

#include "testbackend.h"
// Every engine's test backend (made by CMake from src/store/engines).
#include "testbackends.inc"

#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <memory>

namespace TestBackends {

template <class B>
std::unique_ptr<TestBackend> make()
{
    return std::make_unique<B>();
}

// Every engine's test backend, the default engine's first.
const struct Row
{
    const char *provider;
    std::unique_ptr<TestBackend> (*create)();
} rows[] = {
#define ROW(provider, Class) {provider, &make<Class>},
    GROUPS_TEST_BACKENDS(ROW)
#undef ROW
};

} // namespace TestBackends

// A real database of the current engine, in a fresh temporary folder of
// its own, and a second, independent session on it that plays "another
// process" or another user.
class TestDb
{
public:
    // The engines the tests can run on, the default first.
    static QStringList providers()
    {
        QStringList names;
        for (const TestBackends::Row &r : TestBackends::rows)
            names.append(QLatin1String(r.provider));
        return names;
    }
    // The engine of the databases made from now on.
    static QString provider() { return QLatin1String(current().provider); }
    static void setProvider(const QString &name)
    {
        for (const TestBackends::Row &r : TestBackends::rows)
            if (name == QLatin1String(r.provider))
                current() = r;
    }

    // Questions about the current engine that need no database.
    static QString missing() { return prototype().missing(); }
    static QString listSql() { return prototype().listSql(); }
    static QString refusal(const QString &rule) { return prototype().refusal(rule); }
    static QString exclusively(const QString &sql) { return prototype().exclusively(sql); }

    explicit TestDb(long long rows = 0, const QString &fileName = QStringLiteral("Member.mdb"))
        : m_backend(current().create())
    {
        m_backend->create(dir.path(), fileName, rows);
        path = m_backend->path();
    }

    QString connectionString() const { return m_backend->connectionString(); }
    TestBackend &backend() { return *m_backend; }

    // Runs SQL on the independent session; a failure ends the test program.
    void exec(const QString &sql)
    {
        QString error;
        if (!m_backend->run(sql, nullptr, &error, -1))
            qFatal("TestDb::exec failed: %s", qPrintable(error));
    }
    // First column of every row, as text.
    QStringList column(const QString &sql)
    {
        QStringList rows;
        QString error;
        if (!m_backend->run(sql, &rows, &error, -1))
            qFatal("TestDb::column failed: %s", qPrintable(error));
        return rows;
    }
    // First column of the first row, as text; empty string for no row.
    QString scalar(const QString &sql)
    {
        const QStringList rows = column(sql);
        return rows.isEmpty() ? QString() : rows.first();
    }
    int count(const QString &where = QString())
    {
        return scalar(QStringLiteral("SELECT count(*) FROM Groups ") + where).toInt();
    }
    // Like exec(), but reports failure instead of stopping, waits at most
    // `busyMs` for a lock and rolls back a transaction it left open.
    bool tryExec(const QString &sql, QString *errorText = nullptr, int busyMs = 200)
    {
        const bool ok = m_backend->run(sql, nullptr, errorText, busyMs);
        m_backend->rollback();
        return ok;
    }
    // Forget the independent session: the next use opens whatever the
    // database's name means now.
    void reopen() { m_backend->reopen(); }

    QTemporaryDir dir;
    QString path; // the database file, or nothing on a server

private:
    static TestBackends::Row &current()
    {
        static TestBackends::Row row = TestBackends::rows[0];
        return row;
    }
    // The current engine's backend, for questions that need no database.
    static TestBackend &prototype()
    {
        static std::unique_ptr<TestBackend> p;
        static const char *of = nullptr;
        if (of != current().provider) {
            p = current().create();
            of = current().provider;
        }
        return *p;
    }

    std::unique_ptr<TestBackend> m_backend;
};
