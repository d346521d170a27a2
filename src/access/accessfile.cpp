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

// Text as Jet 4 and ACE store it: UTF-16LE, or "compressed" after the mark
// FF FE, where each byte is a character of U+0000..U+00FF and a zero byte
// switches to two bytes a character and back.
QString decodeText(const unsigned char *p, size_t len)
{
    if (len >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        QString out;
        out.reserve(qsizetype(len));
        bool compressed = true;
        size_t i = 2;
        while (i < len) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                out.append(QChar(char16_t(p[i])));
                ++i;
            } else if (i + 1 < len) {
                out.append(QChar(char16_t(p[i] | p[i + 1] << 8)));
                i += 2;
            } else {
                throw Error(QCoreApplication::translate("Access", "a text value ends in the middle of a character"));
            }
        }
        return out;
    }
    if (len % 2)
        throw Error(QCoreApplication::translate("Access", "a text value ends in the middle of a character"));
    QString out(qsizetype(len / 2), Qt::Uninitialized);
    std::memcpy(out.data(), p, len);
    return out;
}

// A date as Access stores it: days since 1899-12-30 and the time of day as
// the fraction, which counts forward from midnight also before that day.
QString dateText(double value)
{
    if (!std::isfinite(value) || value < -657434.0 || value >= 2958466.0)
        throw Error(QCoreApplication::translate("Access", "a date lies outside the years 100 to 9999"));
    double whole = std::trunc(value);
    qint64 ms = std::llround(std::fabs(value - whole) * 86400000.0);
    qint64 days = qint64(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(days);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms));
    QString text = QStringLiteral("%1-%2-%3 %4")
                       .arg(date.year(), 4, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(time.toString(QStringLiteral("HH:mm:ss")));
    if (time.msec())
        text += QStringLiteral(".%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
    return text;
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
    QByteArray longValue(const unsigned char *head, size_t fieldSize) const
    {
        if (fieldSize < MDB_MEMO_OVERHEAD)
            throw Error(QCoreApplication::translate("Access", "a long value's head is cut short"));
        const quint32 word = le32(head);
        const size_t length = word & 0x00ffffff;
        QByteArray out;
        if (word & 0x80000000) {
            if (length > fieldSize - MDB_MEMO_OVERHEAD)
                throw Error(QCoreApplication::translate("Access", "a long value is cut short"));
            return QByteArray(reinterpret_cast<const char *>(head + MDB_MEMO_OVERHEAD), qsizetype(length));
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
        return out;
    }

    QVariant value(const MdbColumn *col, const MdbField &f) const
    {
        const unsigned char *v = static_cast<const unsigned char *>(f.value);
        const Type type = typeOf(col->col_type);
        // A Yes/No keeps its value in the row's null mask: never NULL.
        if (type == Type::Bool)
            return QVariant(!f.is_null);
        if (f.is_null)
            return QVariant();
        const auto need = [&](int bytes) {
            if (f.siz < bytes)
                throw Error(QCoreApplication::translate("Access", "a value is shorter than its type"));
        };
        switch (type) {
        case Type::Byte:
            need(1);
            return QVariant(qint64(v[0]));
        case Type::Int16:
            need(2);
            return QVariant(qint64(qint16(v[0] | v[1] << 8)));
        case Type::Int32:
            need(4);
            return QVariant(qint64(qint32(le32(v))));
        case Type::Money: {
            need(8);
            qint64 units;
            std::memcpy(&units, v, 8);
            const bool negative = units < 0;
            const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
            return QVariant(decimalText(negative, QString::number(magnitude), 4));
        }
        case Type::Float: {
            need(4);
            float x;
            std::memcpy(&x, v, 4);
            return QVariant(double(x));
        }
        case Type::Double: {
            need(8);
            double x;
            std::memcpy(&x, v, 8);
            return QVariant(x);
        }
        case Type::DateTime: {
            need(8);
            double x;
            std::memcpy(&x, v, 8);
            return QVariant(dateText(x));
        }
        case Type::Text:
            return QVariant(decodeText(v, size_t(f.siz)));
        case Type::Memo: {
            const QByteArray bytes = longValue(v, size_t(f.siz));
            return QVariant(
                decodeText(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size())));
        }
        case Type::Binary:
            return QVariant(QByteArray(reinterpret_cast<const char *>(v), f.siz));
        case Type::Ole:
            return QVariant(longValue(v, size_t(f.siz)));
        case Type::Guid:
            need(16);
            return QVariant(guidText(v));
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
        table.columns.append(
            {QString::fromUtf8(col->name), typeOf(col->col_type), col->col_size, bool(col->is_long_auto)});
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

void File::read(const Table &table, const std::function<void(const QVariantList &)> &row) const
{
    MdbHandle *mdb = d->mdb;
    MdbTableDef *t = d->open(table.name);
    const auto freeTable = qScopeGuard([t] { mdb_free_tabledef(t); });
    if (int(t->num_cols) != table.columns.size())
        throw Error(QCoreApplication::translate("Access", "the table %1 changed while it was read").arg(table.name));
    std::vector<MdbField> fields(t->num_cols);
    qint64 count = 0;

    const auto crack = [&](int start, size_t len) {
        if (mdb_crack_row(t, start, len, fields.data()) < 0)
            throw Error(QCoreApplication::translate("Access", "row %1 of the table %2 cannot be read")
                            .arg(count + 1)
                            .arg(table.name));
        QVariantList values(t->num_cols);
        for (unsigned i = 0; i < t->num_cols; ++i) {
            const MdbField &f = fields[i];
            const auto *col = static_cast<const MdbColumn *>(g_ptr_array_index(t->columns, f.colnum));
            try {
                values[f.colnum] = d->value(col, f);
            } catch (const Error &e) {
                throw Error(QCoreApplication::translate("Access", "row %1 of the table %2, column %3: %4")
                                .arg(count + 1)
                                .arg(table.name, QString::fromUtf8(col->name), e.message()));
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
