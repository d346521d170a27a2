#include "conversion.h"
#include "accessfile.h"
#include "store/engine.h"
#include "store/import.h"

#include <QCoreApplication>

#include <algorithm>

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

QStringList programNames(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out.append(programName(n));
    return out;
}

} // namespace

Conversion convertGroups(const QString &file, const std::optional<QString> &filePassword, const Engine &engine,
                         const QString &dataSource, const QString &password,
                         const std::function<void(qint64, qint64)> &progress)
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
        Import::Column column {programName(c.name), kindOf(c)};
        column.autoIncrement = c.autoNumber;
        column.notNull = source.primaryKey.contains(c.name);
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
            target.columns.append(Import::Column {QLatin1String(k.name), k.kind});
            result.notes.append(QCoreApplication::translate("Access",
                                                            "the table %1 has no column %2; it was "
                                                            "added, empty")
                                    .arg(source.name, QLatin1String(k.name)));
        }
    const int added = int(target.columns.size()) - fromFile;

    const qint64 total = source.rowCount;
    engine.createFrom(
        dataSource, password, target,
        [&](const std::function<void(const QVariantList &)> &sink) {
            access.read(source, [&](const QVariantList &values) {
                if (added == 0) {
                    sink(values);
                    return;
                }
                QVariantList row = values;
                for (int i = 0; i < added; ++i)
                    row.append(QVariant());
                sink(row);
            });
        },
        [&](qint64 done) {
            result.rows = done;
            if (progress)
                progress(done, total);
        });
    result.rows = total;
    return result;
}

} // namespace Access
