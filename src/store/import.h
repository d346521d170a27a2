#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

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

// What a column holds when a row is added without it.
struct Default
{
    enum Kind {
        None,
        Literal, // `value`: qint64, double or QString
        Now,     // the local date and time, to the second
        Today    // the local date, at midnight
    } kind = None;
    QVariant value;
};

struct Column
{
    QString name;
    Kind kind = Kind::Text;
    bool notNull = false;
    Default defaultValue;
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

// One value of a row. Text is UTF-8, and may hold any character, U+0000
// included; its bytes and a blob's stay the row's.
struct Value
{
    enum Tag : unsigned char { Null, Integer, Real, Text, Blob };
    Tag tag = Null;
    qint64 integer = 0;
    double real = 0;
    const char *data = nullptr;
    qsizetype size = 0;

    QByteArrayView bytes() const { return QByteArrayView(data, size); }
    // For messages and tests: a null QVariant, qint64, double, QString or
    // QByteArray.
    QVariant toVariant() const;
};

// A row's values, filled in column order. A row is refilled for the next
// one: what it holds costs no allocation once it has grown to its rows'
// size, which is what keeps a million of them quick.
class Row
{
public:
    void clear()
    {
        m_slots.clear();
        m_bytes.clear();
    }
    void appendNull() { m_slots.push_back({Value::Null, 0, 0, 0, 0}); }
    void appendInteger(qint64 v) { m_slots.push_back({Value::Integer, v, 0, 0, 0}); }
    void appendReal(double v) { m_slots.push_back({Value::Real, 0, v, 0, 0}); }
    void appendText(QByteArrayView utf8) { append(Value::Text, utf8); }
    void appendBlob(QByteArrayView bytes) { append(Value::Blob, bytes); }
    // Room for at most `most` bytes of a text or blob, written at the
    // pointer returned, then kept by finish(bytes written).
    char *beginBytes(qsizetype most)
    {
        m_open = m_bytes.size();
        m_bytes.resize(m_open + size_t(most));
        return m_bytes.data() + m_open;
    }
    void finishBytes(Value::Tag tag, qsizetype written)
    {
        m_bytes.resize(m_open + size_t(written));
        m_slots.push_back({tag, 0, 0, qint64(m_open), written});
    }

    int size() const { return int(m_slots.size()); }
    Value operator[](int i) const
    {
        const Slot &s = m_slots[size_t(i)];
        Value v;
        v.tag = s.tag;
        v.integer = s.integer;
        v.real = s.real;
        if (s.tag == Value::Text || s.tag == Value::Blob) {
            // An empty value still points somewhere: no engine takes it for NULL.
            v.data = m_bytes.empty() ? "" : m_bytes.data() + s.offset;
            v.size = s.size;
        }
        return v;
    }

private:
    struct Slot
    {
        Value::Tag tag;
        qint64 integer;
        double real;
        qint64 offset;
        qsizetype size;
    };
    void append(Value::Tag tag, QByteArrayView bytes)
    {
        const size_t at = m_bytes.size();
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        m_slots.push_back({tag, 0, 0, qint64(at), bytes.size()});
    }
    std::vector<Slot> m_slots;
    std::vector<char> m_bytes;
    size_t m_open = 0;
};

// Hands every row to `sink`, one value per column in the table's order.
// The row is valid only during the call.
using Sink = std::function<void(const Row &)>;
using Rows = std::function<void(const Sink &sink)>;

// A conversion asked to stop from another thread (Ctrl+C in
// groups-initdb): the rows stop at the next one, and a wait on the
// database (a lock, a slow server) is interrupted by what the engine's
// session registered. What the conversion began is undone then.
class Stop
{
public:
    void request()
    {
        m_requested = true;
        std::lock_guard lock(m_mutex);
        if (m_interrupt)
            m_interrupt();
    }
    bool requested() const { return m_requested; }
    // While a session works: what ends its wait; cleared with {}. A stop
    // asked for before is carried out at once.
    void setInterrupt(std::function<void()> interrupt)
    {
        std::lock_guard lock(m_mutex);
        m_interrupt = std::move(interrupt);
        if (m_interrupt && m_requested)
            m_interrupt();
    }

private:
    std::atomic<bool> m_requested{false};
    std::mutex m_mutex;
    std::function<void()> m_interrupt;
};

// "stopped; nothing was made", in the user's language.
QString stoppedText();

// A Literal default as SQL writes it on every engine: 12, 2.5, 'it''s'.
QString literal(const QVariant &value);
// " DEFAULT …" for a column, empty for none: a literal as above, Now and
// Today in the engine's words `now` and `today`.
QString defaultClause(const Default &d, const QString &now, const QString &today);

// A name as SQL quotes it on every engine ("a""b"), and names in a list.
QString quoted(const QString &name);
QString quotedList(const QStringList &names);

// A row the database refused, for the user: "row N (ID 5): " and the
// database's words. `before` counts the rows stored before it.
QString refusal(const Table &table, const Row &row, qint64 before, const QString &message);

// What was stored is compared with what is read back by this: a sum, over
// the rows, of two independent 64-bit hashes of each row's values (their
// kinds, lengths and bytes: NULL apart from "", 1 apart from "1"), and the
// number of rows. The sum does not depend on the rows' order, needs no
// memory for a million of them, and a changed, lost or doubled row changes
// it but for a chance of 2^-128.
class Checksum
{
public:
    void add(const Row &row);
    qint64 rows() const { return m_rows; }
    bool operator==(const Checksum &o) const { return m_rows == o.m_rows && m_a == o.m_a && m_b == o.m_b; }
    bool operator!=(const Checksum &o) const { return !(*this == o); }

private:
    qint64 m_rows = 0;
    quint64 m_a = 0;
    quint64 m_b = 0;
    std::vector<char> m_scratch;
};

} // namespace Import
