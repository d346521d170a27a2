#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVector>
#include <cstdint>

// One row's values, a column each.
using RowValues = QVector<QVariant>;

// Storage class of one stored value.
enum class CellType : std::uint8_t { Null, Integer, Real, Text, Blob };

// A value in the form it is stored and bound in: one of the five storage
// classes, text as UTF-8.
struct StoredValue
{
    CellType type = CellType::Null;
    std::int64_t integer = 0;
    double real = 0;
    QByteArray bytes; // Text (UTF-8) or Blob

    // The one mapping from a value to its storage class, used by the
    // snapshot and by every statement that binds a value. A text is a text
    // even when empty; booleans are integers; date-times are ISO text with
    // milliseconds.
    static StoredValue from(const QVariant &value);
    // Back to a value of the matching type: qint64, double, QString,
    // QByteArray, or null.
    QVariant toVariant() const;

    // The one switch over the storage classes: calls the member of `sink`
    // for this value's class, null(), integer(std::int64_t), real(double),
    // text(const char *utf8, std::size_t) or blob(const char *, std::size_t),
    // and returns what it returns.
    template <class Sink>
    decltype(auto) visit(Sink &&sink) const
    {
        switch (type) {
        case CellType::Integer:
            return sink.integer(integer);
        case CellType::Real:
            return sink.real(real);
        case CellType::Text:
            return sink.text(bytes.constData(), std::size_t(bytes.size()));
        case CellType::Blob:
            return sink.blob(bytes.constData(), std::size_t(bytes.size()));
        case CellType::Null:
            break;
        }
        return sink.null();
    }
};
