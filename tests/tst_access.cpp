#include "access/accessfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using namespace Qt::StringLiterals;

// Access files read whole and as stored, compared cell by cell with the
// content their writer put in them; files that are no Access database, or
// cut short, refused rather than read in part.
class TestAccess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsAsStored_data();
    void readsAsStored();
    void cutFilesAreRefusedOrReadWhole_data();
    void cutFilesAreRefusedOrReadWhole();
    void notAccessFilesAreRefused_data();
    void notAccessFilesAreRefused();
    void missingTableNamesTheTables();
};

namespace {

const QString dataDir = QStringLiteral(GROUPS_ACCESS_DATA);

// A CSV's records, a line each unless quoted text holds line breaks.
QStringList records(const QString &csv)
{
    QStringList out;
    QString current;
    bool quoted = false;
    for (const QChar c : csv) {
        if (c == u'"')
            quoted = !quoted;
        if (c == u'\n' && !quoted) {
            out.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

qint64 idOf(const QString &record)
{
    return record.section(u',', 0, 0).toLongLong();
}

// The values as the truth writes them: NULL as nothing, Yes/No as 1/0,
// numbers bare, text and dates quoted with inner quotes doubled.
QString cell(const QVariant &v)
{
    if (v.isNull())
        return QString();
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? u"1"_s : u"0"_s;
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        return u"0x"_s + QString::fromLatin1(v.toByteArray().toHex());
    default:
        return u'"' + v.toString().replace(u'"', u"\"\""_s) + u'"';
    }
}

// The table read, as the truth's records: the header, then the rows by ID.
QStringList readAsRecords(const QString &path, const QString &tableName)
{
    Access::File file(path);
    const Access::Table table = file.table(tableName);
    QStringList header;
    for (const Access::Column &c : table.columns)
        header.append(c.name);
    QStringList rows;
    file.read(table, [&](const QVariantList &values) {
        QStringList cells;
        for (const QVariant &v : values)
            cells.append(cell(v));
        rows.append(cells.join(u','));
    });
    std::stable_sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) { return idOf(a) < idOf(b); });
    return QStringList{header.join(u',')} + rows;
}

QStringList truthRecords(const QString &truthFile)
{
    QFile f(truthFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList r = records(QString::fromUtf8(f.readAll()));
    std::stable_sort(r.begin() + 1, r.end(), [](const QString &a, const QString &b) { return idOf(a) < idOf(b); });
    return r;
}

} // namespace

void TestAccess::readsAsStored_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("format");
    const QStringList files = QDir(dataDir).entryList({u"*.mdb"_s, u"*.accdb"_s}, QDir::Files, QDir::Name);
    QVERIFY(files.size() >= 15);
    for (const QString &f : files) {
        const QStringList truths = QDir(dataDir).entryList({f + u".*.csv"_s}, QDir::Files, QDir::Name);
        for (const QString &t : truths) {
            const QString table = t.mid(f.size() + 1).chopped(4);
            const QString format = f.endsWith(u".mdb"_s) ? u"Jet 4"_s : u"ACE"_s;
            QTest::newRow(qPrintable(f + u' ' + table)) << f << table << format;
        }
    }
}

// Every cell as the writer stored it, NULL apart from "", in every format
// and variant: rows moved by updates, plain and compressed text, memos of
// 100,000 characters, Yes/No, names in any case, other columns.
void TestAccess::readsAsStored()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, format);
    const QString path = dataDir + u'/' + file;
    QStringList got;
    try {
        got = readAsRecords(path, table);
        QVERIFY(Access::File(path).format().startsWith(format));
    } catch (const Access::Error &e) {
        QFAIL(qPrintable(e.message()));
    }
    const QStringList want = truthRecords(path + u'.' + table + u".csv"_s);
    QVERIFY(want.size() > 1);
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i)
        QCOMPARE(got[i], want[i]);
}

void TestAccess::cutFilesAreRefusedOrReadWhole_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("percent");
    for (const QString &f : {u"groups_v2000.mdb"_s, u"groups_v2000_hugememo.mdb"_s, u"groups_v2007_updated.accdb"_s})
        for (int percent : {1, 10, 25, 40, 50, 60, 75, 90, 99})
            QTest::newRow(qPrintable(u"%1 at %2%"_s.arg(f).arg(percent))) << f << percent;
}

// A file cut short is refused, never read in part: what is read is all
// that the writer stored, or an error.
void TestAccess::cutFilesAreRefusedOrReadWhole()
{
    QFETCH(QString, file);
    QFETCH(int, percent);
    QFile source(dataDir + u'/' + file);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    QTemporaryDir dir;
    const QString cut = dir.filePath(file);
    QFile out(cut);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() * percent / 100));
    out.close();
    const QStringList want = truthRecords(source.fileName() + u".Groups.csv"_s);
    try {
        const QStringList got = readAsRecords(cut, u"Groups"_s);
        QCOMPARE(got, want);
    } catch (const Access::Error &e) {
        QVERIFY(!e.message().isEmpty());
    }
}

void TestAccess::notAccessFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("ID,GroupName\n1,a\n");
    QTest::newRow("sqlite") << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0');
    QTest::newRow("a signature alone") << QByteArray("\0\1\0\0Standard Jet DB\0", 20);
}

void TestAccess::notAccessFilesAreRefused()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QFile f(dir.filePath(u"Member.mdb"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    try {
        Access::File file(f.fileName());
        QFAIL("a file that is no Access database was opened");
    } catch (const Access::Error &e) {
        QVERIFY2(e.message().contains(u"is not an Access database"_s), qPrintable(e.message()));
    }
}

// No table Groups: the error names the tables there are, so that a table
// renamed can be told.
void TestAccess::missingTableNamesTheTables()
{
    Access::File file(dataDir + u"/nogroups_v2000.mdb"_s);
    try {
        file.table(u"Groups"_s);
        QFAIL("a missing table was found");
    } catch (const Access::Error &e) {
        QVERIFY2(e.message().contains(u"Members"_s) && e.message().contains(u"tblGroups"_s), qPrintable(e.message()));
    }
    QCOMPARE(file.table(u"TBLGROUPS"_s).name, u"tblGroups"_s);
}

QTEST_GUILESS_MAIN(TestAccess)
#include "tst_access.moc"
