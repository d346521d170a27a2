#pragma once

#include "store/import.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

// An Access database file (Jet 4 .mdb, ACE .accdb) read for conversion into
// the program's database. libmdb finds the tables, their columns and the
// rows on their pages; every value is decoded here, whole and as stored:
// NULL apart from "", text in any script (compressed or not), memos read
// over all their pages, dates with their milliseconds from 0100 to 9999.
// Whatever cannot be read whole is refused: a reader that loses data
// without a word is worse than none.
namespace Access {

class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A column's type, as Access stores it.
enum class Type {
    Bool,     // Yes/No: never NULL
    Byte,     // 0..255
    Int16,
    Int32,    // Long Integer, AutoNumber
    Money,    // Currency: exact, four decimals
    Float,
    Double,
    DateTime,
    Binary,
    Text,     // up to 255 characters
    Ole,      // long binary
    Memo,     // long text
    Guid,     // Replication ID
    Decimal,
    Complex   // attachments, multi-valued fields: not read
};

struct Column
{
    QString name;
    Type type = Type::Text;
    int size = 0;       // bytes for a fixed column; characters' room for Text
    bool autoNumber = false;
    // The rules the table's designer set: Required (no NULL), and the
    // Default Value as Access writes it ("text", 0, True, =Now()).
    bool required = false;
    QString defaultValue;
};

struct Table
{
    QString name;
    QList<Column> columns;
    // Rows the table's definition says it holds.
    qint64 rowCount = 0;
    // The columns of its primary key, and of each unique index.
    QStringList primaryKey;
    QList<QStringList> unique;
};

class File
{
public:
    // Opens `path`; raises Error when it is no Access database this reader
    // can read.
    explicit File(const QString &path);
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // "Jet 4", "ACE 12", …
    QString format() const;
    // The database password a Jet 4 file holds in its header (empty: none).
    // libmdb reads such a file without it: whoever converts it must give it.
    QString password() const;
    // The user tables, in the file's order.
    QStringList tables() const;
    // The table of that name, in any letter case; Error naming the tables
    // there are when there is none.
    Table table(const QString &name) const;

    // Reads every row of `table` and hands it to `row`, one value per
    // column in the table's order: NULL, an integer (Yes/No as 0 and 1), a
    // real, text (text, memo, dates as "yyyy-MM-dd HH:mm:ss" with ".zzz"
    // when there are milliseconds, Currency as an exact decimal,
    // Replication IDs in braces) or a blob. A Decimal column, an
    // attachment or a multi-valued one is refused. Rows come in the
    // order they stand in the file. Error when a row or a value cannot be
    // read whole, or fewer or more rows are found than the table holds.
    void read(const Table &table, const std::function<void(const Import::Row &)> &row) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Access
