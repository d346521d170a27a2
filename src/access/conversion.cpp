#include "conversion.h"
#include "accessfile.h"
#include "store/engine.h"
#include "store/import.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace Access {

namespace {

// The columns the program knows, as it names them, and the kind each has
// when the file lacks it.
struct Known
{
    const char *name;
    Import::Kind kind;
};
const Known known[] = {
    {"ID", Import::Kind::Integer},          {"GroupName", Import::Kind::Text}, {"UserID", Import::Kind::Integer},
    {"CreateTime", Import::Kind::DateTime}, {"Remark", Import::Kind::Text},    {"State", Import::Kind::Integer},
};

QString programName(const QString &name)
{
    for (const Known &k : known)
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return QLatin1String(k.name);
    return name;
}

Import::Kind kindOf(const Column &c)
{
    switch (c.type) {
    case Type::Bool:
    case Type::Byte:
    case Type::Int16:
    case Type::Int32:
        return Import::Kind::Integer;
    case Type::Money:
        return Import::Kind::Decimal;
    case Type::Float:
    case Type::Double:
        return Import::Kind::Real;
    case Type::DateTime:
        return Import::Kind::DateTime;
    case Type::Text:
    case Type::Memo:
    case Type::Guid:
        return Import::Kind::Text;
    case Type::Binary:
    case Type::Ole:
        return Import::Kind::Blob;
    case Type::Decimal:
    case Type::Complex:
        break;
    }
    throw Error(QCoreApplication::translate("Access",
                                            "the column %1 is of a kind this program does not convert "
                                            "(Decimal, attachments, multiple values)")
                    .arg(c.name));
}

// A Default Value as Access writes it, in the terms of every engine: a
// number, a quoted text ("a ""b""" or 'a'), Yes/No's True and False, Now()
// and Date(). Anything else (another expression, a text unquoted) is not
// carried over, and `*left` says so.
Import::Default defaultOf(const Column &c, Import::Kind kind, QString *left)
{
    Import::Default d;
    QString text = c.defaultValue.trimmed();
    // A Yes/No cannot be NULL: a row added without it holds No.
    if (text.isEmpty() && c.type == Type::Bool)
        return {Import::Default::Literal, QVariant(qint64(0))};
    if (text.isEmpty())
        return d;
    if (text.startsWith(QLatin1Char('=')))
        text = text.mid(1).trimmed();
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    const QString upper = text.toUpper();
    if (c.type == Type::Bool) {
        if (upper == QLatin1String("TRUE") || upper == QLatin1String("YES") || upper == QLatin1String("ON")
            || text == QLatin1String("-1") || text == QLatin1String("1"))
            d = {Import::Default::Literal, QVariant(qint64(1))};
        else if (upper == QLatin1String("FALSE") || upper == QLatin1String("NO") || upper == QLatin1String("OFF")
                 || text == QLatin1String("0"))
            d = {Import::Default::Literal, QVariant(qint64(0))};
    } else if (kind == Import::Kind::Integer && number.match(text).hasMatch() && !text.contains(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (ok)
            d = {Import::Default::Literal, QVariant(v)};
    } else if (kind == Import::Kind::Real && number.match(text).hasMatch()) {
        d = {Import::Default::Literal, QVariant(text.toDouble())};
    } else if (kind == Import::Kind::Text && text.size() >= 2
               && (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\''))
               && text.back() == text.front()) {
        const QChar quote = text.front();
        const QString inner = text.mid(1, text.size() - 2);
        const QString doubled = QString(quote) + quote;
        // A quote inside is doubled; a single one would end the text.
        if (!QString(inner).remove(doubled).contains(quote))
            d = {Import::Default::Literal, QVariant(QString(inner).replace(doubled, QString(quote)))};
    } else if (kind == Import::Kind::DateTime) {
        if (upper == QLatin1String("NOW()"))
            d.kind = Import::Default::Now;
        else if (upper == QLatin1String("DATE()"))
            d.kind = Import::Default::Today;
    }
    if (d.kind == Import::Default::None)
        *left = QCoreApplication::translate("Access",
                                            "the default value of the column %1 (%2) was not carried over: it "
                                            "has no like in the new database")
                    .arg(c.name, c.defaultValue);
    return d;
}

QStringList programNames(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out.append(programName(n));
    return out;
}

// The file is read on a thread of its own while the database stores the
// rows read before: batches of rows go from one to the other through a
// queue a few batches long, and come back empty to be filled again.
class Pipe
{
public:
    using Batch = std::vector<Import::Row>;
    static constexpr size_t BatchRows = 1024;
    static constexpr int Batches = 4;

    Pipe()
    {
        for (int i = 0; i < Batches; ++i)
            m_empty.push_back(std::make_unique<Batch>());
    }

    // The reading thread's side. `read` hands each row to the function it
    // is given; its failure reaches the storing side.
    void fill(const std::function<void(const std::function<void(const Import::Row &)> &)> &read, int padding)
    {
        std::unique_ptr<Batch> batch;
        size_t used = 0;
        const auto send = [&] {
            if (!batch)
                return;
            batch->resize(used);
            std::lock_guard lock(m_mutex);
            m_full.push_back(std::move(batch));
            m_changed.notify_all();
        };
        try {
            read([&](const Import::Row &row) {
                if (!batch) {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return m_stop || !m_empty.empty(); });
                    if (m_stop)
                        throw Stopped();
                    batch = std::move(m_empty.back());
                    m_empty.pop_back();
                    batch->resize(BatchRows);
                    used = 0;
                }
                Import::Row &into = (*batch)[used++];
                into = row;
                for (int i = 0; i < padding; ++i)
                    into.appendNull();
                if (used == BatchRows)
                    send();
            });
            send();
        } catch (const Stopped &) {
            return;
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }

    // The storing side: every row read, in the order read, to `sink`; what
    // the reading side failed with is raised here.
    void drain(const Import::Sink &sink)
    {
        for (;;) {
            std::unique_ptr<Batch> batch;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_full.empty() || m_done; });
                if (m_full.empty()) {
                    if (m_error)
                        std::rethrow_exception(m_error);
                    return;
                }
                batch = std::move(m_full.front());
                m_full.pop_front();
            }
            for (const Import::Row &row : *batch)
                sink(row);
            std::lock_guard lock(m_mutex);
            m_empty.push_back(std::move(batch));
            m_changed.notify_all();
        }
    }

    // The storing side gave up: the reading side stops at its next row.
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }

private:
    struct Stopped
    {
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Batch>> m_empty;
    std::deque<std::unique_ptr<Batch>> m_full;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_error;
};

} // namespace

Conversion convertGroups(const QString &file, const std::optional<QString> &filePassword, const Engine &engine,
                         const QString &dataSource, const QString &password,
                         const std::function<void(qint64, qint64)> &progress, Import::Stop *stop)
{
    const File access(file);
    // libmdb reads a file with a password as if it had none: the password
    // is asked for here, as Access asks for it.
    const QString held = access.password();
    if (!held.isEmpty() && !filePassword)
        throw Error(
            QCoreApplication::translate("Access", "%1 has a database password; give it with --password").arg(file));
    if (filePassword && *filePassword != held)
        throw Error(held.isEmpty() ? QCoreApplication::translate("Access",
                                                                 "%1 has no database password, but one "
                                                                 "was given")
                                         .arg(file)
                                   : QCoreApplication::translate("Access",
                                                                 "the password given for %1 is not its "
                                                                 "database password")
                                         .arg(file));
    const Table source = access.table(QStringLiteral("Groups"));
    Conversion result;

    Import::Table target;
    target.name = QStringLiteral("Groups");
    for (const Column &c : source.columns) {
        Import::Column column;
        column.name = programName(c.name);
        column.kind = kindOf(c);
        column.autoIncrement = c.autoNumber;
        // A Yes/No is never NULL.
        column.notNull = source.primaryKey.contains(c.name) || c.required || c.type == Type::Bool;
        QString left;
        column.defaultValue = defaultOf(c, column.kind, &left);
        if (!left.isEmpty())
            result.notes.append(left);
        for (const Import::Column &other : std::as_const(target.columns))
            if (other.name.compare(column.name, Qt::CaseInsensitive) == 0)
                throw Error(QCoreApplication::translate("Access", "the table %1 has two columns named %2")
                                .arg(source.name, column.name));
        target.columns.append(column);
    }
    target.primaryKey = programNames(source.primaryKey);
    for (const QStringList &u : source.unique)
        target.unique.append(programNames(u));
    // The program tells rows apart by ID.
    const bool hasId = std::any_of(target.columns.begin(), target.columns.end(),
                                   [](const Import::Column &c) { return c.name == QLatin1String("ID"); });
    if (!hasId)
        throw Error(QCoreApplication::translate("Access",
                                                "the table %1 has no column ID, by which the program "
                                                "tells its rows apart")
                        .arg(source.name));
    // A column the program knows that the file lacks is made, empty.
    const int fromFile = int(target.columns.size());
    for (const Known &k : known)
        if (!std::any_of(target.columns.begin(), target.columns.end(),
                         [&](const Import::Column &c) { return c.name == QLatin1String(k.name); })) {
            Import::Column column;
            column.name = QLatin1String(k.name);
            column.kind = k.kind;
            target.columns.append(column);
            result.notes.append(QCoreApplication::translate("Access",
                                                            "the table %1 has no column %2; it was "
                                                            "added, empty")
                                    .arg(source.name, QLatin1String(k.name)));
        }
    const int added = int(target.columns.size()) - fromFile;

    const qint64 total = source.rowCount;
    engine.createFrom(
        dataSource, password, target,
        [&](const Import::Sink &sink) {
            Pipe pipe;
            std::thread reader([&] {
                pipe.fill([&](const std::function<void(const Import::Row &)> &row) { access.read(source, row); },
                          added);
            });
            const auto join = qScopeGuard([&] {
                pipe.stop();
                reader.join();
            });
            pipe.drain(sink);
        },
        [&](qint64 done) {
            result.rows = done;
            if (progress)
                progress(done, total);
        },
        stop);
    result.rows = total;
    return result;
}

} // namespace Access
