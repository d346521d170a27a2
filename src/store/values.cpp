/*
 * Sorts a QVariant into a storage class and turns it back. from sets the type and the one member
 * that goes with it, and toVariant lets visit choose that member by type. The round trip keeps the
 * class, not the original type: true returns as the integer 1, a date-time as a string.
 */
#include "values.h"

#include <QDateTime>
#include <limits>

StoredValue StoredValue::from(const QVariant &v)
{
    StoredValue s;
    // A variant holding a null QString is not null itself, so it passes this test and becomes an
    // empty Text.
    if (!v.isValid() || v.isNull())
        return s;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        s.type = CellType::Integer;
        s.integer = v.toLongLong();
        break;
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        // Beyond the signed range an integer is stored as a real, as SQLite
        // stores such a literal, never wrapped into a negative number.
        const qulonglong u = v.toULongLong();
        // 9223372036854775807 stays an Integer; one more becomes a Real.
        if (u > qulonglong(std::numeric_limits<std::int64_t>::max())) {
            s.type = CellType::Real;
            s.real = double(u);
        } else {
            s.type = CellType::Integer;
            s.integer = std::int64_t(u);
        }
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        s.type = CellType::Real;
        s.real = v.toDouble();
        break;
    case QMetaType::QByteArray:
        s.type = CellType::Blob;
        s.bytes = v.toByteArray();
        break;
    case QMetaType::QDateTime:
        s.type = CellType::Text;
        // Writes the clock fields in the value's own time zone and drops the zone.
        s.bytes = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        break;
    default:
        s.type = CellType::Text;
        s.bytes = v.toString().toUtf8();
        break;
    }
    return s;
}

QVariant StoredValue::toVariant() const
{
    struct
    {
        QVariant null() { return QVariant(); }
        QVariant integer(std::int64_t v) { return QVariant::fromValue<qlonglong>(v); }
        QVariant real(double v) { return v; }
        // Never a null string: Qt's drivers bind that as NULL.
        QVariant text(const char *utf8, std::size_t size)
        {
            return size == 0 ? QString(QLatin1String("")) : QString::fromUtf8(utf8, qsizetype(size));
        }
        // Returns the QByteArray itself, sharing its data, where building one from the pointer and
        // size would copy it.
        QVariant blob(const char *, std::size_t) { return bytes; }
        const QByteArray &bytes;
    } sink{bytes};
    return visit(sink);
}
