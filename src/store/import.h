#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

// A table brought from another database (groups-initdb --from): its
// definition in the terms every engine can make, and its rows as values.
// The engine makes the table as defined, stores every row as it is, and
// reads it all back to check it before it keeps it (Engine::createFrom).
namespace Import {

enum class Kind {
    Integer,  // whole numbers (Yes/No as 0 and 1)
    Real,
    Decimal,  // exact decimals, kept as their text
    Text,
    DateTime, // "yyyy-MM-dd HH:mm:ss", ".zzz" with milliseconds
    Blob
};

struct Column
{
    QString name;
    Kind kind;
    bool notNull = false;
    // The database numbers new rows: the next one after the highest there is.
    bool autoIncrement = false;
};

struct Table
{
    QString name;
    QList<Column> columns;
    QStringList primaryKey;
    QList<QStringList> unique;
};

// Hands every row to `sink`, one value per column in the table's order: a
// null QVariant for NULL, qint64, double, QString or QByteArray.
using Rows = std::function<void(const std::function<void(const QVariantList &)> &sink)>;

// A name as SQL quotes it on every engine ("a""b"), and names in a list.
QString quoted(const QString &name);
QString quotedList(const QStringList &names);

// A row's values as bytes that tell every value apart (NULL from "", 1
// from "1"): what was stored is compared with what is read back by these.
QByteArray digest(const QVariantList &values);

} // namespace Import
