#include "engine.h"
#include "commandjob.h"
#include "errors.h"
#include "engines/postgres/postgresengine.h"
#include "engines/sqlite/sqliteengine.h"

#include <QSqlError>

namespace {

template <class E>
std::unique_ptr<Engine> make()
{
    return std::make_unique<E>();
}

// Every engine the store knows, by provider name.
const struct
{
    const char *provider;
    std::unique_ptr<Engine> (*create)();
} engines[] = {
    {"SQLite", &make<SqliteEngine>},
    {"PostgreSQL", &make<PostgresEngine>},
};

} // namespace

Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::create(const QString &provider)
{
    for (const auto &e : engines)
        if (provider.compare(QLatin1String(e.provider), Qt::CaseInsensitive) == 0)
            return e.create();
    return nullptr;
}

void Engine::commandStarts() const
{
    if (const CommandJob *job = CommandJob::current(); job && job->stopRequested())
        throw EDatabaseError(EDatabaseError::stoppedText());
    forgetMessages();
}

QString Engine::commandText(const QSqlDatabase &, const QString &sql) const
{
    return sql;
}

QString Engine::errorText(const QSqlError &error) const
{
    // The database's own text is what matters; the driver's ("Unable to
    // fetch row", "Error opening database") only says which call failed.
    // It stays as the database wrote it, spaces and line breaks included.
    const QString text = error.databaseText();
    return text.isEmpty() ? error.driverText() : text;
}
