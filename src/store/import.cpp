#include "import.h"

#include <QCryptographicHash>
#include <cstring>

namespace Import {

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

QByteArray digest(const QVariantList &values)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QVariant &v : values) {
        QByteArray item;
        if (v.isNull()) {
            item = QByteArrayLiteral("n");
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Bool:
                item = QByteArrayLiteral("i") + QByteArray::number(v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
                item = QByteArrayLiteral("i") + QByteArray::number(v.toLongLong());
                break;
            case QMetaType::Double: {
                const double d = v.toDouble();
                char bits[sizeof d];
                std::memcpy(bits, &d, sizeof d);
                item = QByteArrayLiteral("r") + QByteArray(bits, sizeof d).toHex();
                break;
            }
            case QMetaType::QByteArray:
                item = QByteArrayLiteral("b") + v.toByteArray();
                break;
            default:
                item = QByteArrayLiteral("t") + v.toString().toUtf8();
                break;
            }
        }
        // Each value's length before it: no value runs into the next.
        hash.addData(QByteArray::number(item.size()) + ':');
        hash.addData(item);
    }
    return hash.result();
}

} // namespace Import
