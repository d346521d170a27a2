#include "accessfile.h"

// libmdb's header opens a C block around glib's, whose C++ parts must come
// first.
#include <glib.h>
#include <mdbtools.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QScopeGuard>
#include <QTime>
#include <cmath>
#include <cstring>
#include <vector>

namespace Access {

namespace {

// Flags in a row's place on its page.
constexpr int OffsetMask = 0x1fff;
constexpr int Deleted = 0xc000;
constexpr int Overflow = 0x4000; // the row moved when it grew: here is where it went
constexpr int Moved = 0x8000;    // a row reached through an overflow pointer

quint32 le32(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

Type typeOf(int mdbType)
{
    switch (mdbType) {
    case MDB_BOOL:
        return Type::Bool;
    case MDB_BYTE:
        return Type::Byte;
    case MDB_INT:
        return Type::Int16;
    case MDB_LONGINT:
        return Type::Int32;
    case MDB_MONEY:
        return Type::Money;
    case MDB_FLOAT:
        return Type::Float;
    case MDB_DOUBLE:
        return Type::Double;
    case MDB_DATETIME:
        return Type::DateTime;
    case MDB_BINARY:
        return Type::Binary;
    case MDB_TEXT:
        return Type::Text;
    case MDB_OLE:
        return Type::Ole;
    case MDB_MEMO:
        return Type::Memo;
    case MDB_REPID:
        return Type::Guid;
    case MDB_NUMERIC:
        return Type::Decimal;
    default:
        return Type::Complex;
    }
}

// One UTF-16 code unit (or a pair) as UTF-8 at `out`; the bytes written.
// A surrogate without its other half is no character UTF-8 can hold.
inline int putUtf8(char *out, char32_t c)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xc0 | c >> 6);
        out[1] = char(0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xe0 | c >> 12);
        out[1] = char(0x80 | (c >> 6 & 0x3f));
        out[2] = char(0x80 | (c & 0x3f));
        return 3;
    }
    out[0] = char(0xf0 | c >> 18);
    out[1] = char(0x80 | (c >> 12 & 0x3f));
    out[2] = char(0x80 | (c >> 6 & 0x3f));
    out[3] = char(0x80 | (c & 0x3f));
    return 4;
}

[[noreturn]] void cutCharacter()
{
    throw Error(QCoreApplication::translate("Access", "a text value ends in the middle of a character"));
}

[[noreturn]] void loneSurrogate()
{
    throw Error(QCoreApplication::translate("Access",
                                            "a text value holds half of a character (a lone UTF-16 surrogate), "
                                            "which cannot be stored as text"));
}

// Text as Jet 4 and ACE store it, appended to `row` as UTF-8: UTF-16LE,
// or "compressed" after the mark FF FE, where each byte is a character of
// U+0000..U+00FF and a zero byte switches to two bytes a character and
// back.
void appendText(Import::Row &row, const unsigned char *p, size_t len)
{
    // Three UTF-8 bytes at most for each byte of input.
    char *const begin = row.beginBytes(qsizetype(len) * 3);
    char *out = begin;
    const bool marked = len >= 2 && p[0] == 0xff && p[1] == 0xfe;
    if (!marked && len % 2)
        cutCharacter();
    bool compressed = marked;
    size_t i = marked ? 2 : 0;
    char16_t high = 0; // the first half of a pair, waiting for its second
    while (i < len) {
        char16_t unit;
        if (marked && p[i] == 0) {
            compressed = !compressed;
            ++i;
            continue;
        }
        if (compressed) {
            unit = p[i++];
        } else {
            if (i + 1 >= len)
                cutCharacter();
            unit = char16_t(p[i] | p[i + 1] << 8);
            i += 2;
        }
        if (high) {
            if (unit < 0xdc00 || unit > 0xdfff)
                loneSurrogate();
            out += putUtf8(out, 0x10000 + ((char32_t(high) - 0xd800) << 10) + (unit - 0xdc00));
            high = 0;
        } else if (unit >= 0xd800 && unit <= 0xdbff) {
            high = unit;
        } else if (unit >= 0xdc00 && unit <= 0xdfff) {
            loneSurrogate();
        } else {
            out += putUtf8(out, unit);
        }
    }
    if (high)
        loneSurrogate();
    row.finishBytes(Import::Value::Text, out - begin);
}

// A date as Access stores it: days since 1899-12-30 and the time of day as
// the fraction, which counts forward from midnight also before that day.
// Appended to `row` as "yyyy-MM-dd HH:mm:ss", with ".zzz" when there are
// milliseconds.
void appendDate(Import::Row &row, double value)
{
    if (!std::isfinite(value) || value < -657434.0 || value >= 2958466.0)
        throw Error(QCoreApplication::translate("Access", "a date lies outside the years 100 to 9999"));
    const double whole = std::trunc(value);
    qint64 ms = std::llround(std::fabs(value - whole) * 86400000.0);
    qint64 days = qint64(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += 1;
    }
    // The proleptic Gregorian calendar's day count to its date, in eras
    // of 400 years from 0000-03-01; 1899-12-30 is day 693,899 of it.
    const qint64 z = days + 693899;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int year = int(yoe + era * 400 + (month <= 2));

    char *const out = row.beginBytes(23);
    const auto put = [](char *at, int v, int digits) {
        for (int i = digits - 1; i >= 0; --i, v /= 10)
            at[i] = char('0' + v % 10);
    };
    const int msec = int(ms % 1000);
    const int secs = int(ms / 1000);
    put(out, year, 4);
    out[4] = '-';
    put(out + 5, month, 2);
    out[7] = '-';
    put(out + 8, day, 2);
    out[10] = ' ';
    put(out + 11, secs / 3600, 2);
    out[13] = ':';
    put(out + 14, secs / 60 % 60, 2);
    out[16] = ':';
    put(out + 17, secs % 60, 2);
    if (msec) {
        out[19] = '.';
        put(out + 20, msec, 3);
    }
    row.finishBytes(Import::Value::Text, msec ? 23 : 19);
}

// An exact decimal of `digits` (a non-negative integer's decimal digits)
// with `scale` of them after the point.
QString decimalText(bool negative, QString digits, int scale)
{
    while (digits.size() <= scale)
        digits.prepend(QLatin1Char('0'));
    if (scale > 0)
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString guidText(const unsigned char *p)
{
    return QStringLiteral("{%1-%2-%3-%4-%5}")
        .arg(le32(p), 8, 16, QLatin1Char('0'))
        .arg(p[4] | p[5] << 8, 4, 16, QLatin1Char('0'))
        .arg(p[6] | p[7] << 8, 4, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(p + 8), 2).toHex()),
             QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(p + 10), 6).toHex()))
        .toUpper();
}

// RC4, with which the file's header is masked under a fixed key.
QByteArray rc4(const QByteArray &key, const QByteArray &data)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray out = data;
    for (int n = 0, i = 0, j = 0; n < out.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[n] = char(out[n] ^ s[(s[i] + s[j]) & 0xff]);
    }
    return out;
}

} // namespace

struct File::Private
{
    QByteArray head; // the first page as read
    MdbHandle *mdb = nullptr;
    QString path;
    qint64 size = 0;

    // Whether page `pg` lies wholly in the file: libmdb reads a page the
    // file ends in as far as it goes and gives the rest as zeros.
    bool hasPage(quint32 pg) const { return (qint64(pg) + 1) * mdb->fmt->pg_size <= size; }

    ~Private()
    {
        if (mdb)
            mdb_close(mdb);
    }

    MdbTableDef *open(const QString &name) const
    {
        QByteArray n = name.toUtf8();
        MdbTableDef *t = mdb_read_table_by_name(mdb, n.data(), MDB_TABLE);
        if (!t)
            throw Error(QCoreApplication::translate("Access", "the table %1 cannot be read").arg(name));
        if (!mdb_read_columns(t)) {
            mdb_free_tabledef(t);
            throw Error(QCoreApplication::translate("Access", "the columns of the table %1 cannot be read").arg(name));
        }
        return t;
    }

    // A long value (Memo, OLE): its 12-byte head says how long it is and
    // where it lies: in the row itself, in one row of another page, or in
    // a chain of rows of other pages, each naming the next.
    void longValue(const unsigned char *head, size_t fieldSize, QByteArray &out) const
    {
        if (fieldSize < MDB_MEMO_OVERHEAD)
            throw Error(QCoreApplication::translate("Access", "a long value's head is cut short"));
        const quint32 word = le32(head);
        const size_t length = word & 0x00ffffff;
        out.clear();
        if (word & 0x80000000) {
            if (length > fieldSize - MDB_MEMO_OVERHEAD)
                throw Error(QCoreApplication::translate("Access", "a long value is cut short"));
            out.append(reinterpret_cast<const char *>(head + MDB_MEMO_OVERHEAD), qsizetype(length));
            return;
        }
        const bool onePage = word & 0x40000000;
        quint32 pgRow = le32(head + 4);
        out.reserve(qsizetype(length));
        int hops = 0;
        while (size_t(out.size()) < length) {
            if (!pgRow || ++hops > 1 << 20 || !hasPage(pgRow >> 8))
                throw Error(QCoreApplication::translate("Access", "a long value is cut short"));
            void *buf = nullptr;
            int off = 0;
            size_t len = 0;
            if (mdb_find_pg_row(mdb, int(pgRow), &buf, &off, &len) != 0)
                throw Error(QCoreApplication::translate("Access", "a long value is cut short"));
            const auto *b = static_cast<const unsigned char *>(buf) + off;
            if (onePage) {
                out.append(reinterpret_cast<const char *>(b), qsizetype(len));
                break;
            }
            if (len < 4)
                throw Error(QCoreApplication::translate("Access", "a long value is cut short"));
            pgRow = le32(b);
            out.append(reinterpret_cast<const char *>(b + 4), qsizetype(len - 4));
        }
        if (size_t(out.size()) < length)
            throw Error(QCoreApplication::translate("Access", "a long value is cut short"));
        out.truncate(qsizetype(length));
    }

    // The field's value, appended to `row`.
    void append(Import::Row &row, const MdbColumn *col, const MdbField &f)
    {
        const unsigned char *v = static_cast<const unsigned char *>(f.value);
        const Type type = typeOf(col->col_type);
        // A Yes/No keeps its value in the row's null mask: never NULL.
        if (type == Type::Bool) {
            row.appendInteger(f.is_null ? 0 : 1);
            return;
        }
        if (f.is_null) {
            row.appendNull();
            return;
        }
        // The value's bytes lie in the page read, or the row is damaged.
        const unsigned char *page = mdb->pg_buf;
        if (f.siz < 0 || (f.siz > 0 && (!v || v < page || v + f.siz > page + sizeof mdb->pg_buf)))
            throw Error(QCoreApplication::translate("Access", "a value lies outside its row: the row is damaged"));
        const auto need = [&](int bytes) {
            if (f.siz < bytes)
                throw Error(QCoreApplication::translate("Access", "a value is shorter than its type"));
        };
        const auto appendString = [&](const QString &text) { row.appendText(text.toUtf8()); };
        switch (type) {
        case Type::Byte:
            need(1);
            row.appendInteger(v[0]);
            return;
        case Type::Int16:
            need(2);
            row.appendInteger(qint16(v[0] | v[1] << 8));
            return;
        case Type::Int32:
            need(4);
            row.appendInteger(qint32(le32(v)));
            return;
        case Type::Money: {
            need(8);
            qint64 units;
            std::memcpy(&units, v, 8);
            const bool negative = units < 0;
            const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
            appendString(decimalText(negative, QString::number(magnitude), 4));
            return;
        }
        case Type::Float: {
            need(4);
            float x;
            std::memcpy(&x, v, 4);
            row.appendReal(double(x));
            return;
        }
        case Type::Double: {
            need(8);
            double x;
            std::memcpy(&x, v, 8);
            row.appendReal(x);
            return;
        }
        case Type::DateTime: {
            need(8);
            double x;
            std::memcpy(&x, v, 8);
            appendDate(row, x);
            return;
        }
        case Type::Text:
            appendText(row, v, size_t(f.siz));
            return;
        case Type::Memo: {
            longValue(v, size_t(f.siz), m_long);
            appendText(row, reinterpret_cast<const unsigned char *>(m_long.constData()), size_t(m_long.size()));
            return;
        }
        case Type::Binary:
            row.appendBlob(QByteArrayView(reinterpret_cast<const char *>(v), f.siz));
            return;
        case Type::Ole:
            longValue(v, size_t(f.siz), m_long);
            row.appendBlob(m_long);
            return;
        case Type::Guid:
            need(16);
            appendString(guidText(v));
            return;
        // No file at hand shows how a Decimal's digits are laid out: it is
        // refused rather than guessed.
        case Type::Decimal:
        case Type::Bool:
        case Type::Complex:
            break;
        }
        throw Error(QCoreApplication::translate(
                        "Access", "the column %1 is of a kind this program does not convert (Decimal, attachments, multiple values)")
                        .arg(QString::fromUtf8(col->name)));
    }
    // A long value's bytes, gathered again for each.
    QByteArray m_long;
};

File::File(const QString &path)
    : d(std::make_unique<Private>())
{
    d->path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QCoreApplication::translate("Access", "%1 cannot be read: %2").arg(path, file.errorString()));
    const QByteArray head = file.read(0x800);
    d->head = head;
    // The signature and the first page whole; libmdb takes an empty or cut
    // file for the oldest format.
    const QByteArray jet = QByteArrayLiteral("Standard Jet DB");
    const QByteArray ace = QByteArrayLiteral("Standard ACE DB");
    if (head.size() < 0x800 || (head.mid(4, 15) != jet && head.mid(4, 15) != ace))
        throw Error(QCoreApplication::translate("Access", "%1 is not an Access database").arg(path));
    d->size = file.size();
    file.close();
    d->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!d->mdb)
        throw Error(QCoreApplication::translate("Access", "%1 is not an Access database libmdb can open").arg(path));
    if (d->mdb->f->jet_version == MDB_VER_JET3)
        throw Error(QCoreApplication::translate(
                        "Access", "%1 is an Access 97 database (Jet 3), which this program does not convert")
                        .arg(path));
    if (d->size % d->mdb->fmt->pg_size != 0)
        throw Error(QCoreApplication::translate("Access", "%1 is cut short: it ends within a page").arg(path));
    if (!mdb_read_catalog(d->mdb, MDB_TABLE))
        throw Error(QCoreApplication::translate("Access", "the tables of %1 cannot be read").arg(path));
}

File::~File() = default;

QString File::format() const
{
    switch (d->mdb->f->jet_version) {
    case MDB_VER_JET3:
        return QStringLiteral("Jet 3");
    case MDB_VER_JET4:
        return QStringLiteral("Jet 4");
    case MDB_VER_ACCDB_2007:
        return QStringLiteral("ACE 12");
    case MDB_VER_ACCDB_2010:
        return QStringLiteral("ACE 14");
    case MDB_VER_ACCDB_2013:
        return QStringLiteral("ACE 15");
    case MDB_VER_ACCDB_2016:
        return QStringLiteral("ACE 16");
    case MDB_VER_ACCDB_2019:
        return QStringLiteral("ACE 17");
    default:
        return QStringLiteral("ACE");
    }
}

QString File::password() const
{
    if (d->mdb->f->jet_version != MDB_VER_JET4)
        return QString();
    // 128 bytes from 0x18 are masked with RC4 under a fixed key; the
    // password's 20 UTF-16 characters at 0x42 are further masked with the
    // whole part of the file's creation date, at 0x72.
    QByteArray header = d->head;
    const quint32 key = 0x6b39dac7;
    header.replace(0x18, 128, rc4(QByteArray(reinterpret_cast<const char *>(&key), 4), header.mid(0x18, 128)));
    double created;
    std::memcpy(&created, header.constData() + 0x72, 8);
    const qint32 mask = std::isfinite(created) && std::fabs(created) < 2e9 ? qint32(created) : 0;
    const auto *m = reinterpret_cast<const unsigned char *>(&mask);
    QByteArray bytes = header.mid(0x42, 40);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ m[i % 4]);
    QString password(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(password.data(), bytes.constData(), size_t(bytes.size()));
    const qsizetype end = password.indexOf(QChar(0));
    return end >= 0 ? password.left(end) : password;
}

QStringList File::tables() const
{
    QStringList names;
    for (unsigned i = 0; i < d->mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(d->mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
            names.append(QString::fromUtf8(entry->object_name));
    }
    return names;
}

Table File::table(const QString &name) const
{
    const QStringList names = tables();
    QString found;
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            found = n;
    if (found.isEmpty())
        throw Error(
            names.isEmpty()
                ? QCoreApplication::translate("Access", "%1 has no table %2, and no other table").arg(d->path, name)
                : QCoreApplication::translate("Access", "%1 has no table %2; its tables: %3")
                      .arg(d->path, name, names.join(QStringLiteral(", "))));
    MdbTableDef *t = d->open(found);
    Table table;
    table.name = found;
    table.rowCount = t->num_rows;
    for (unsigned i = 0; i < t->num_cols; ++i) {
        const auto *col = static_cast<const MdbColumn *>(g_ptr_array_index(t->columns, i));
        Column column;
        column.name = QString::fromUtf8(col->name);
        column.type = typeOf(col->col_type);
        column.size = col->col_size;
        column.autoNumber = col->is_long_auto;
        // Column properties, read with the columns when the file has them.
        if (col->props) {
            const gchar *required = mdb_col_get_prop(col, "Required");
            column.required = required && g_ascii_strcasecmp(required, "yes") == 0;
            if (const gchar *value = mdb_col_get_prop(col, "DefaultValue"))
                column.defaultValue = QString::fromUtf8(value);
        }
        table.columns.append(column);
    }
    // Indexes name their columns by the columns' numbers, from 1.
    mdb_read_indices(t); // fills t->indices; what it returns tells nothing
    if (t->indices) {
        for (unsigned i = 0; i < t->num_idxs; ++i) {
            const auto *index = static_cast<const MdbIndex *>(g_ptr_array_index(t->indices, i));
            QStringList keys;
            for (unsigned k = 0; k < index->num_keys; ++k) {
                QString name;
                for (unsigned c = 0; c < t->num_cols; ++c) {
                    const auto *col = static_cast<const MdbColumn *>(g_ptr_array_index(t->columns, c));
                    if (col->col_num + 1 == index->key_col_num[k])
                        name = QString::fromUtf8(col->name);
                }
                if (name.isEmpty()) {
                    mdb_free_tabledef(t);
                    throw Error(
                        QCoreApplication::translate("Access", "an index of the table %1 names no column").arg(found));
                }
                keys.append(name);
            }
            if (index->index_type == 1)
                table.primaryKey = keys;
            else if (index->index_type == 0 && (index->flags & MDB_IDX_UNIQUE))
                table.unique.append(keys);
        }
    }
    mdb_free_tabledef(t);
    return table;
}

void File::read(const Table &table, const std::function<void(const Import::Row &)> &row) const
{
    MdbHandle *mdb = d->mdb;
    MdbTableDef *t = d->open(table.name);
    const auto freeTable = qScopeGuard([t] { mdb_free_tabledef(t); });
    if (int(t->num_cols) != table.columns.size())
        throw Error(QCoreApplication::translate("Access", "the table %1 changed while it was read").arg(table.name));
    std::vector<MdbField> fields(t->num_cols);
    // The fields come in the order they lie in the row; the values go in
    // the columns' order.
    std::vector<const MdbField *> byColumn(t->num_cols);
    std::vector<const MdbColumn *> columns(t->num_cols);
    for (unsigned i = 0; i < t->num_cols; ++i)
        columns[i] = static_cast<const MdbColumn *>(g_ptr_array_index(t->columns, i));
    qint64 count = 0;
    Import::Row values;

    const auto crack = [&](int start, size_t len) {
        if (mdb_crack_row(t, start, len, fields.data()) < 0)
            throw Error(QCoreApplication::translate("Access", "row %1 of the table %2 cannot be read")
                            .arg(count + 1)
                            .arg(table.name));
        for (unsigned i = 0; i < t->num_cols; ++i) {
            const int c = fields[i].colnum;
            if (c < 0 || unsigned(c) >= t->num_cols)
                throw Error(QCoreApplication::translate("Access", "row %1 of the table %2 cannot be read")
                                .arg(count + 1)
                                .arg(table.name));
            byColumn[size_t(c)] = &fields[i];
        }
        values.clear();
        for (unsigned c = 0; c < t->num_cols; ++c) {
            const auto where = [&](const QString &what) {
                return Error(QCoreApplication::translate("Access", "row %1 of the table %2, column %3: %4")
                                 .arg(count + 1)
                                 .arg(table.name, QString::fromUtf8(columns[c]->name), what));
            };
            try {
                d->append(values, columns[c], *byColumn[c]);
            } catch (const Error &e) {
                throw where(e.message());
            } catch (const std::bad_alloc &) {
                // A damaged length that asks for more than there is memory.
                throw where(QCoreApplication::translate("Access", "a value lies outside its row: the row is damaged"));
            }
        }
        ++count;
        row(values);
    };

    // Rows that moved when they grew are read where their pointer leads,
    // once the pages in the table's order are done.
    std::vector<quint32> moved;
    mdb_rewind_table(t);
    while (mdb_read_next_dpg(t)) {
        const int rows = mdb_get_int16(mdb->pg_buf, mdb->fmt->row_count_offset);
        for (int r = 0; r < rows; ++r) {
            int start = 0;
            size_t len = 0;
            if (mdb_find_row(mdb, r, &start, &len) != 0)
                throw Error(QCoreApplication::translate("Access", "a page of the table %1 is damaged").arg(table.name));
            const int flags = start & Deleted;
            start &= OffsetMask;
            if (flags == Deleted || flags == Moved)
                continue;
            if (flags == Overflow) {
                if (len < 4)
                    throw Error(
                        QCoreApplication::translate("Access", "a page of the table %1 is damaged").arg(table.name));
                moved.push_back(le32(mdb->pg_buf + start));
                continue;
            }
            crack(start, len);
        }
    }
    for (const quint32 pgRow : moved) {
        if (!d->hasPage(pgRow >> 8) || mdb_read_pg(mdb, pgRow >> 8) != mdb->fmt->pg_size)
            throw Error(QCoreApplication::translate("Access", "a row of the table %1 that moved cannot be found")
                            .arg(table.name));
        int start = 0;
        size_t len = 0;
        if (mdb_find_row(mdb, int(pgRow & 0xff), &start, &len) != 0 || (start & Deleted) != Moved)
            throw Error(QCoreApplication::translate("Access", "a row of the table %1 that moved cannot be found")
                            .arg(table.name));
        crack(start & OffsetMask, len);
    }
    // A file cut short or damaged gives fewer rows than the table holds.
    if (count != qint64(t->num_rows))
        throw Error(QCoreApplication::translate("Access",
                                                "the table %1 holds %2 rows, but %3 could be read: the file is damaged")
                        .arg(table.name)
                        .arg(t->num_rows)
                        .arg(count));
}

} // namespace Access
