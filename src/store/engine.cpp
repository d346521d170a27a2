#include "engine.h"
#include "commandjob.h"
#include "errors.h"
#include "engineregistry.inc"

#include <QSqlError>

namespace {

template <class E>
std::unique_ptr<Engine> make()
{
    return std::make_unique<E>();
}

// Every engine the store is built with, by provider name: the table made
// from engines/engines.txt and each engine's engine.conf.
const struct Row
{
    const char *provider;
    std::unique_ptr<Engine> (*create)();
} rows[] = {
#define ROW(provider, Class) {provider, &make<Class>},
    GROUPS_ENGINES(ROW)
#undef ROW
};

} // namespace

Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::create(const QString &provider)
{
    for (const Row &r : rows)
        if (provider.compare(QLatin1String(r.provider), Qt::CaseInsensitive) == 0) {
            std::unique_ptr<Engine> e = r.create();
            e->m_name = QLatin1String(r.provider);
            return e;
        }
    return nullptr;
}

QStringList Engine::providers()
{
    QStringList names;
    for (const Row &r : rows)
        names.append(QLatin1String(r.provider));
    return names;
}

void Engine::commandStarts(const QSqlDatabase &db) const
{
    if (const CommandJob *job = CommandJob::current(); job && job->stopRequested())
        throw EStoppedError();
    prepareCommand(db);
}

void Engine::prepareCommand(const QSqlDatabase &) const
{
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
