/*
 * Turns parts of a table definition into SQL text, words a refused row for the user, and sums up
 * rows for comparison. A row hands out tagged values: toVariant() makes them readable for
 * messages, while the checksum hashes their raw bytes, so a comparison never depends on how a
 * value prints. Only the checksum carries state from one call to the next.
 */
#include "import.h"

#include <QCoreApplication>
#include <QHash>
#include <cstring>

namespace Import {

QVariant Value::toVariant() const
{
    switch (tag) {
    case Null:
        return QVariant();
    case Integer:
        return QVariant(integer);
    case Real:
        return QVariant(real);
    case Text:
        // The size is passed because the bytes run straight on into the next value's and may hold
        // U+0000 themselves.
        return QVariant(QString::fromUtf8(data, size));
    case Blob:
        return QVariant(QByteArray(data, size));
    }
    return QVariant();
}

QString stoppedText()
{
    return QCoreApplication::translate("Import", "stopped; nothing was made");
}

QString literal(const QVariant &value)
{
    // The variant's type picks the form, not its content: a qint64 12 gives 12, while a string
    // "12" gives '12'.
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        // 17 significant digits bring any finite double back unchanged; 0.1 is written as
        // 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17);
    default:
        break;
    }
    QString text = value.toString();
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString defaultClause(const Default &d, const QString &now, const QString &today)
{
    switch (d.kind) {
    case Default::None:
        break;
    case Default::Literal:
        return QStringLiteral(" DEFAULT ") + literal(d.value);
    case Default::Now:
        return QStringLiteral(" DEFAULT ") + now;
    case Default::Today:
        return QStringLiteral(" DEFAULT ") + today;
    }
    return QString();
}

QString quoted(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString quotedList(const QStringList &names)
{
    QStringList q;
    for (const QString &n : names)
        q.append(quoted(n));
    return q.join(QStringLiteral(", "));
}

QString refusal(const Table &table, const Row &row, qint64 before, const QString &message)
{
    // The row named as the user finds it again: by its key's values.
    QStringList key;
    // The key is the outer loop, so its values come in key order whatever the order of the
    // columns. The bound on row.size() covers a row that was filled only in part.
    for (const QString &name : table.primaryKey)
        for (int i = 0; i < table.columns.size() && i < row.size(); ++i)
            if (table.columns[i].name == name) {
                const QVariant v = row[i].toVariant();
                key.append(QStringLiteral("%1 %2").arg(name, v.isNull() ? QStringLiteral("NULL") : v.toString()));
            }
    const QString where = key.isEmpty()
        ? QCoreApplication::translate("Import", "row %1").arg(before + 1)
        : QCoreApplication::translate("Import", "row %1 (%2)").arg(before + 1).arg(key.join(QStringLiteral(", ")));
    return QCoreApplication::translate("Import", "%1 of the table %2 was refused: %3").arg(where, table.name, message);
}

void Checksum::add(const Row &row)
{
    // Each value as its kind, its length and its bytes, so that no value
    // runs into the next.
    m_scratch.clear();
    const auto put = [this](const void *p, size_t n) {
        const auto *c = static_cast<const char *>(p);
        m_scratch.insert(m_scratch.end(), c, c + n);
    };
    for (int i = 0; i < row.size(); ++i) {
        const Value v = row[i];
        // The tag alone stands for NULL, one byte; an empty text adds its 8-byte length, so the
        // two differ. With lengths, "ab","c" and "a","bc" differ too.
        m_scratch.push_back(char(v.tag));
        switch (v.tag) {
        case Value::Null:
            break;
        case Value::Integer:
            put(&v.integer, sizeof v.integer);
            break;
        case Value::Real:
            put(&v.real, sizeof v.real);
            break;
        case Value::Text:
        case Value::Blob: {
            const qint64 size = v.size;
            put(&size, sizeof size);
            put(v.data, size_t(v.size));
            break;
        }
        }
    }
    // Two seeds give two hashes as good as independent.
    m_a += quint64(qHashBits(m_scratch.data(), m_scratch.size(), size_t(0x9e3779b97f4a7c15ull)));
    // Unsigned sums wrap round, which keeps them independent of order; a row met twice counts
    // twice, where xor would cancel it out.
    m_b += quint64(qHashBits(m_scratch.data(), m_scratch.size(), size_t(0xc2b2ae3d27d4eb4full)));
    ++m_rows;
}

} // namespace Import
