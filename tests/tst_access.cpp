#include "access/accessfile.h"
#include "access/conversion.h"
#include "environment.h"
#include "store/connection.h"
#include "store/connectionstring.h"
#include "store/engine.h"
#include "store/errors.h"
#include "store/query.h"
#include "testdb.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <pty.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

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
    void convertsEveryCell_data();
    void convertsEveryCell();
    void unstorableCharactersAreRefusedByName_data();
    void unstorableCharactersAreRefusedByName();
    void rulesCarryOver_data();
    void rulesCarryOver();
    void passwordsAreAskedFor();
    void refusedConversionsLeaveNothing();
    void initdbConverts();
    void corruptFilesAreRefusedOrConvertedWhole_data();
    void corruptFilesAreRefusedOrConvertedWhole();
    void progressShowsOnATerminal();
    void ctrlCStopsAConversionWaitingOnTheServer();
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
    file.read(table, [&](const Import::Row &values) {
        QStringList cells;
        for (int i = 0; i < values.size(); ++i)
            cells.append(cell(values[i].toVariant()));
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
    QTest::addColumn<QString>("refusal");
    const QString notAccess = u"is not an Access database"_s;
    QTest::newRow("empty") << QByteArray() << notAccess;
    QTest::newRow("text") << QByteArray("ID,GroupName\n1,a\n") << notAccess;
    QTest::newRow("sqlite") << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0') << notAccess;
    QTest::newRow("a signature alone") << QByteArray("\0\1\0\0Standard Jet DB\0", 20) << notAccess;
    // The writer cannot write Access 97: a Jet 4 file whose header says
    // Jet 3 (the version byte at 0x14), which libmdb then reads as one.
    QFile jet4(dataDir + u"/groups_v2000.mdb"_s);
    QByteArray jet3 = jet4.open(QIODevice::ReadOnly) ? jet4.readAll() : QByteArray();
    if (jet3.size() > 0x14)
        jet3[0x14] = 0;
    QTest::newRow("Jet 3") << jet3 << u"is an Access 97 database (Jet 3), which this program does not convert"_s;
}

void TestAccess::notAccessFilesAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QFile f(dir.filePath(u"Member.mdb"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    try {
        Access::File file(f.fileName());
        QFAIL("a file that is no Access database was opened");
    } catch (const Access::Error &e) {
        QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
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

// ---- conversion into the program's database --------------------------------

namespace {

// An empty database of the current engine to convert into: a path where no
// file is, or a server's schema without the table.
struct Target
{
    TestDb db{0};
    Target()
    {
        if (!db.path.isEmpty())
            QFile::remove(db.path);
        else
            db.exec(u"DROP TABLE \"Groups\""_s);
    }
    Access::Conversion convert(const QString &file, const std::optional<QString> &password = std::nullopt)
    {
        const ConnectionString cs(db.connectionString());
        const std::unique_ptr<Engine> engine = Engine::create(cs.provider());
        return Access::convertGroups(file, password, *engine, cs.dataSource(), cs.password(), {});
    }
};

// A date-time as the truth writes it: milliseconds, three digits, only
// when there are any (a server leaves out trailing zeros).
QString truthDate(QString text)
{
    static const QRegularExpression date(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d+)?$"_s);
    if (!date.match(text).hasMatch())
        return text;
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return text;
    QString fraction = text.mid(dot + 1).leftJustified(3, u'0').left(3);
    return fraction == u"000"_s ? text.left(dot) : text.left(dot + 1) + fraction;
}

// The table as the program reads it, as the truth's records in the
// truth's columns (named in any case there).
QStringList programRecords(const QString &connection, const QStringList &truthHeader)
{
    TADOConnection conn;
    conn.setConnectionString(connection);
    TADOQuery q;
    q.setConnection(&conn);
    q.SQL().add(u"SELECT * FROM Groups"_s);
    q.open();
    QList<int> fields;
    for (const QString &name : truthHeader) {
        int found = -1;
        for (int f = 0; f < q.fieldCount(); ++f)
            if (q.field(f)->fieldName().compare(name, Qt::CaseInsensitive) == 0)
                found = f;
        if (found < 0)
            return {u"no column "_s + name};
        fields.append(found);
    }
    QStringList rows;
    for (int r = 0; r < q.recordCount(); ++r) {
        QStringList cells;
        for (const int f : fields) {
            QVariant v = q.rowValue(r, f);
            if (v.metaType().id() == QMetaType::QString)
                v = truthDate(v.toString());
            cells.append(cell(v));
        }
        rows.append(cells.join(u','));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) { return idOf(a) < idOf(b); });
    return QStringList{truthHeader.join(u',')} + rows;
}

} // namespace

void TestAccess::convertsEveryCell_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("file");
    const QStringList files = QDir(dataDir).entryList({u"groups_*.mdb"_s, u"groups_*.accdb"_s}, QDir::Files, QDir::Name);
    for (const QString &provider : TestDb::providers())
        for (const QString &f : files)
            QTest::newRow(qPrintable(provider + u' ' + f)) << provider << f;
}

// Every fixture converted, on every engine, reads in the program as its
// writer stored it, cell by cell; the next row added is numbered after the
// highest; a column the program knows that the file lacks comes empty and
// is told.
void TestAccess::convertsEveryCell()
{
    QFETCH(QString, provider);
    QFETCH(QString, file);
    TestDb::setProvider(provider);
    if (const QString why = TestDb::missing(); !why.isEmpty())
        GROUPS_SKIP_OR_FAIL(why);
    const QString path = dataDir + u'/' + file;
    const QString truth = QDir(dataDir).entryList({file + u".*.csv"_s}).value(0);
    QStringList want = truthRecords(dataDir + u'/' + truth);
    QVERIFY(want.size() > 1);
    // The passwords the writer gave the two files that have one.
    std::optional<QString> password;
    if (file == u"groups_v2000_password.mdb"_s)
        password = u"secret123"_s;
    if (file == u"groups_v2003_password.mdb"_s)
        password = u"密码pw"_s;
    Target target;
    Access::Conversion done;
    try {
        done = target.convert(path, password);
    } catch (const Access::Error &e) {
        QFAIL(qPrintable(e.message()));
    } catch (const Exception &e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(done.rows, qint64(want.size() - 1));
    const QStringList header = want.first().split(u',');
    const bool lacksState = !header.contains(u"State"_s, Qt::CaseInsensitive);
    QCOMPARE(done.notes.filter(u"it was added, empty"_s).size(), lacksState ? 1 : 0);
    QStringList got = programRecords(target.db.connectionString(), header);
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i)
        QCOMPARE(got[i], want[i]);
    if (lacksState)
        QCOMPARE(target.db.scalar(u"SELECT count(*) FROM Groups WHERE State IS NULL"_s).toLongLong(), done.rows);

    qint64 highest = 0;
    for (qsizetype i = 1; i < want.size(); ++i)
        highest = std::max(highest, idOf(want[i]));
    target.db.exec(u"INSERT INTO Groups (GroupName) VALUES ('next')"_s);
    QCOMPARE(target.db.scalar(u"SELECT ID FROM Groups WHERE GroupName = 'next'"_s).toLongLong(), highest + 1);
}

void TestAccess::unstorableCharactersAreRefusedByName_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QByteArray>("character");
    QTest::addColumn<QString>("refusal"); // empty: stored
    for (const QString &provider : TestDb::providers()) {
        // Half of a pair, which no UTF-8 text can hold.
        QTest::newRow(qPrintable(provider + u" lone surrogate"_s))
            << provider << QByteArray("\x00\xd8", 2) << u"row 1 of the table Groups, column GroupName: a text value holds half of a character"_s;
        // U+0000: SQLite's text holds it; PostgreSQL's cannot.
        QTest::newRow(qPrintable(provider + u" U+0000"_s))
            << provider << QByteArray("\x00\x00", 2)
            << (provider == TestDb::providers().first()
                    ? QString()
                    : u"row 1 (ID 1) of the table Groups was refused: the column GroupName holds the character U+0000"_s);
    }
}

// A character the new database cannot store is refused, naming the row and
// the column, and nothing is made; one it can store is stored exactly.
// The files are the plain UTF-16 fixture with the first letter of
// "Administrators" (row 1's GroupName) overwritten.
void TestAccess::unstorableCharactersAreRefusedByName()
{
    QFETCH(QString, provider);
    QFETCH(QByteArray, character);
    QFETCH(QString, refusal);
    TestDb::setProvider(provider);
    if (const QString why = TestDb::missing(); !why.isEmpty())
        GROUPS_SKIP_OR_FAIL(why);
    QFile source(dataDir + u"/groups_v2000_nocompress.mdb"_s);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    const QByteArray name = QByteArray("A\0d\0m\0i\0n\0i\0s\0t\0r\0a\0t\0o\0r\0s\0", 28);
    const qsizetype at = bytes.indexOf(name);
    QVERIFY(at > 0);
    QCOMPARE(bytes.indexOf(name, at + 1), -1);
    bytes.replace(at, 2, character);
    QTemporaryDir dir;
    QFile changed(dir.filePath(u"changed.mdb"_s));
    QVERIFY(changed.open(QIODevice::WriteOnly));
    changed.write(bytes);
    changed.close();

    Target target;
    QString error;
    try {
        target.convert(changed.fileName());
    } catch (const Access::Error &e) {
        error = e.message();
    } catch (const EDatabaseError &e) {
        error = e.message();
    }
    if (refusal.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(target.db.scalar(u"SELECT hex(GroupName) FROM Groups WHERE ID = 1"_s),
                 QString::fromLatin1(QByteArray("\0dministrators", 14).toHex().toUpper()));
        return;
    }
    QVERIFY2(error.contains(refusal), qPrintable(error));
    if (!target.db.path.isEmpty())
        QCOMPARE(QDir(target.db.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    else
        QCOMPARE(target.db.scalar(u"SELECT count(*) FROM pg_catalog.pg_class WHERE lower(relname) = 'groups'"_s),
                 u"0"_s);
}

void TestAccess::rulesCarryOver_data()
{
    QTest::addColumn<QString>("provider");
    for (const QString &provider : TestDb::providers())
        QTest::newRow(qPrintable(provider)) << provider;
}

// What the table's designer set on its columns holds in the new table: a
// Required column refuses NULL, a Yes/No too; each Default Value that has a
// like (a number, a quoted text, True, Now()) fills a row added without
// it; one that has none is told of and left out.
void TestAccess::rulesCarryOver()
{
    QFETCH(QString, provider);
    TestDb::setProvider(provider);
    if (const QString why = TestDb::missing(); !why.isEmpty())
        GROUPS_SKIP_OR_FAIL(why);
    Target target;
    const Access::Conversion done = target.convert(dataDir + u"/groups_v2000_rules.mdb"_s);
    QCOMPARE(done.rows, 3);
    QCOMPARE(done.notes.size(), 1);
    QVERIFY2(done.notes.first().contains(u"Code"_s) && done.notes.first().contains(u"=Left(\"abc\",1)"_s),
             qPrintable(done.notes.first()));

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    target.db.exec(u"INSERT INTO Groups (ID) VALUES (10)"_s);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(target.db.scalar(u"SELECT GroupName FROM Groups WHERE ID = 10"_s), u"New \"group\""_s);
    QCOMPARE(target.db.scalar(u"SELECT UserID FROM Groups WHERE ID = 10"_s), u"-7"_s);
    QCOMPARE(target.db.scalar(u"SELECT Remark FROM Groups WHERE ID = 10"_s), u"none"_s);
    QCOMPARE(target.db.scalar(u"SELECT State FROM Groups WHERE ID = 10"_s), u"1"_s);
    QCOMPARE(target.db.scalar(u"SELECT Score FROM Groups WHERE ID = 10"_s).toDouble(), 2.5);
    QCOMPARE(target.db.scalar(u"SELECT Active FROM Groups WHERE ID = 10"_s), u"1"_s);
    QCOMPARE(target.db.scalar(u"SELECT count(*) FROM Groups WHERE ID = 10 AND Code IS NULL"_s), u"1"_s);
    // Now(): the local time, to the second.
    const QDateTime made = QDateTime::fromString(
        target.db.scalar(u"SELECT CreateTime FROM Groups WHERE ID = 10"_s).left(19).replace(u'T', u' '),
        u"yyyy-MM-dd HH:mm:ss"_s);
    QVERIFY2(made >= before.addMSecs(-before.time().msec()) && made <= after, qPrintable(made.toString()));

    for (const QString &column : {u"GroupName"_s, u"State"_s, u"Active"_s}) {
        QString error;
        QVERIFY2(!target.db.tryExec(u"INSERT INTO Groups (ID, %1) VALUES (11, NULL)"_s.arg(column), &error),
                 qPrintable(column));
        QVERIFY2(!error.isEmpty(), qPrintable(column));
    }
    QVERIFY(target.db.tryExec(u"INSERT INTO Groups (ID, UserID, Remark) VALUES (12, NULL, NULL)"_s));
}

// A file with a database password is converted only with that password,
// given apart from the command line.
void TestAccess::passwordsAreAskedFor()
{
    TestDb::setProvider(TestDb::providers().first());
    struct Case { QString file; QString password; } cases[] = {
        {u"groups_v2000_password.mdb"_s, u"secret123"_s},
        {u"groups_v2003_password.mdb"_s, u"密码pw"_s},
    };
    for (const Case &c : cases) {
        const QString path = dataDir + u'/' + c.file;
        if (!QFile::exists(path))
            QFAIL(qPrintable(u"missing fixture "_s + path));
        QCOMPARE(Access::File(path).password(), c.password);
        for (const std::optional<QString> &given :
             {std::optional<QString>(), std::optional(u"wrong"_s), std::optional(c.password.toUpper())}) {
            Target target;
            try {
                target.convert(path, given);
                QFAIL("a file was converted without its password");
            } catch (const Access::Error &e) {
                QVERIFY2(e.message().contains(u"password"_s), qPrintable(e.message()));
            }
            QVERIFY(!QFile::exists(target.db.path));
        }
        Target target;
        QCOMPARE(target.convert(path, c.password).rows, qint64(22));
    }
    QCOMPARE(Access::File(dataDir + u"/groups_v2000.mdb"_s).password(), QString());
}

// A conversion that cannot be done leaves nothing: no file at the path, no
// other file beside it, no table on the server; an existing file is never
// touched.
void TestAccess::refusedConversionsLeaveNothing()
{
    TestDb::setProvider(TestDb::providers().first());
    {
        Target target;
        try {
            target.convert(dataDir + u"/nogroups_v2000.mdb"_s);
            QFAIL("a file without Groups was converted");
        } catch (const Access::Error &e) {
            QVERIFY(e.message().contains(u"tblGroups"_s));
        }
        QCOMPARE(QDir(target.db.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    {
        // Cut short: refused by the reader as the rows are stored.
        QTemporaryDir dir;
        QFile source(dataDir + u"/groups_v2000_hugememo.mdb"_s);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        QFile cut(dir.filePath(u"cut.mdb"_s));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(bytes.size() / 2 / 4096 * 4096));
        cut.close();
        Target target;
        QVERIFY_THROWS_EXCEPTION(Access::Error, target.convert(cut.fileName()));
        QCOMPARE(QDir(target.db.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    {
        Target target;
        QFile existing(target.db.path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, target.convert(dataDir + u"/groups_v2000.mdb"_s));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("mine"));
        QCOMPARE(QDir(target.db.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"Member.mdb"_s});
    }
}

// groups-initdb --from: the password on standard input, never in the
// arguments; a wrong one refused with exit code 1 and nothing made; a note
// for a column the file lacks; --rows and --from together a usage error.
void TestAccess::initdbConverts()
{
    QTemporaryDir dir;
    const auto run = [&](const QStringList &args, const QByteArray &input, QString *err) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LC_ALL"_s, u"C"_s);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(GROUPS_INITDB), args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QString err;
    const QString protectedFile = dataDir + u"/groups_v2000_password.mdb"_s;
    const QString out = dir.filePath(u"out.mdb"_s);
    QCOMPARE(run({u"--from"_s, protectedFile, out}, {}, &err), 1);
    QVERIFY2(err.contains(u"--password"_s), qPrintable(err));
    QCOMPARE(run({u"--from"_s, protectedFile, u"--password"_s, out}, "wrong\n", &err), 1);
    QVERIFY2(err.contains(u"not its database password"_s), qPrintable(err));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(run({u"--from"_s, protectedFile, u"--password"_s, out}, "secret123\n", &err), 0);
    QVERIFY(QFile::exists(out));
    QCOMPARE(run({u"--from"_s, dataDir + u"/groups_v2000_nostate.mdb"_s, dir.filePath(u"nostate.mdb"_s)}, {}, &err), 0);
    QVERIFY2(err.contains(u"no column State; it was added, empty"_s), qPrintable(err));
    QCOMPARE(run({u"--rows"_s, u"3"_s, u"--from"_s, protectedFile, dir.filePath(u"x.mdb"_s)}, {}, &err), 2);
}

void TestAccess::corruptFilesAreRefusedOrConvertedWhole_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("seed");
    for (const QString &f : {u"groups_v2000.mdb"_s, u"groups_v2000_hugememo.mdb"_s, u"groups_v2007_updated.accdb"_s})
        for (int seed = 1; seed <= 60; ++seed)
            QTest::newRow(qPrintable(u"%1 seed %2"_s.arg(f).arg(seed))) << f << seed;
}

// Random bytes overwritten anywhere in a file (Jet has no checksums): the
// conversion never crashes or hangs; it is refused in words and leaves
// nothing, or what it made reads back whole as the rows it read.
void TestAccess::corruptFilesAreRefusedOrConvertedWhole()
{
    QFETCH(QString, file);
    QFETCH(int, seed);
    TestDb::setProvider(TestDb::providers().first());
    QFile source(dataDir + u'/' + file);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    std::mt19937 random{unsigned(seed)};
    const int changes = 1 + int(random() % 16);
    for (int i = 0; i < changes; ++i) {
        // Half of them in the pages after the first, where the rows are.
        const qsizetype at = i % 2 ? qsizetype(random() % quint32(bytes.size()))
                                   : 4096 + qsizetype(random() % quint32(bytes.size() - 4096));
        bytes[at] = char(random());
    }
    QTemporaryDir dir;
    const QString damaged = dir.filePath(file);
    QFile out(damaged);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    Target target;
    qint64 rows = -1;
    try {
        rows = target.convert(damaged).rows;
    } catch (const Access::Error &e) {
        QVERIFY(!e.message().isEmpty());
    } catch (const EDatabaseError &e) {
        QVERIFY(!e.message().isEmpty());
    }
    const QStringList left = QDir(target.db.dir.path()).entryList(QDir::Files | QDir::Hidden);
    if (rows < 0) {
        QCOMPARE(left, QStringList());
        return;
    }
    QCOMPARE(left, QStringList{u"Member.mdb"_s});
    QCOMPARE(target.db.scalar(u"SELECT count(*) FROM \"Groups\""_s), QString::number(rows));
}

// On a terminal, the rows so far, the rate and the time left, on one line
// rewritten in place; nothing of it when standard error is no terminal.
void TestAccess::progressShowsOnATerminal()
{
    QTemporaryDir dir;
    const QByteArray from = QFile::encodeName(dataDir + u"/groups_v2000_updated.mdb"_s);
    const QByteArray to = QFile::encodeName(dir.filePath(u"out.mdb"_s));
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    QVERIFY(pid >= 0);
    if (pid == 0) {
        setenv("LC_ALL", "C", 1);
        execl(GROUPS_INITDB, GROUPS_INITDB, "--from", from.constData(), to.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    QByteArray shown;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(terminal, buffer, sizeof buffer)) > 0)
        shown.append(buffer, n);
    ::close(terminal);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, shown.constData());
    const QRegularExpression line(uR"(\r(\d+) of (\d+) rows \([\d,]+ rows a second, 0 s left\)\x1b\[K\r?\n)"_s);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(shown));
    QVERIFY2(m.hasMatch(), shown.constData());
    QCOMPARE(m.captured(1), m.captured(2));
    QCOMPARE(m.captured(2), QString::number(truthRecords(QString::fromLocal8Bit(from) + u".Groups.csv"_s).size() - 1));

    // Through a pipe: no progress at all.
    QProcess p;
    p.start(QStringLiteral(GROUPS_INITDB),
            {u"--from"_s, QString::fromLocal8Bit(from), dir.filePath(u"piped.mdb"_s)});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray piped = p.readAllStandardError();
    QVERIFY2(!piped.contains("rows a second") && !piped.contains('\r'), piped.constData());
}

// Ctrl+C while the conversion waits for the server (here on a table of
// the same name that another session is making and has not committed):
// the wait is cancelled at once, the tool says it stopped, and nothing of
// it is left once the other session ends.
void TestAccess::ctrlCStopsAConversionWaitingOnTheServer()
{
    const QStringList providers = TestDb::providers();
    const auto server = std::find_if(providers.begin(), providers.end(),
                                     [](const QString &p) { return p != TestDb::providers().first(); });
    if (server == providers.end())
        QSKIP("no server engine is built in");
    TestDb::setProvider(*server);
    if (const QString why = TestDb::missing(); !why.isEmpty())
        GROUPS_SKIP_OR_FAIL(why);
    Target target;
    TestBackend &other = target.db.backend();
    QString error;
    QVERIFY2(other.run(u"BEGIN"_s, nullptr, &error, -1), qPrintable(error));
    QVERIFY2(other.run(u"CREATE TABLE \"Groups\" (x integer)"_s, nullptr, &error, -1), qPrintable(error));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LC_ALL"_s, u"C"_s);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(GROUPS_INITDB),
            {u"--from"_s, dataDir + u"/groups_v2000.mdb"_s, u"--connection"_s, target.db.connectionString()});
    QVERIFY(p.waitForStarted());
    QVERIFY2(!p.waitForFinished(1500), p.readAllStandardError().constData()); // waiting on the other session
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(10000));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    QVERIFY2(p.readAllStandardError().contains("stopped; nothing was made"), "no word of the stop");

    other.rollback();
    QCOMPARE(target.db.scalar(u"SELECT count(*) FROM pg_catalog.pg_class WHERE lower(relname) = 'groups'"_s),
             u"0"_s);
}

QTEST_GUILESS_MAIN(TestAccess)
#include "tst_access.moc"
