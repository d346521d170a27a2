#include "testdb.h"
#include "environment.h"
#include "writepath.h"
#include "testsystem.h"
#include "app/modules.h"
#include "store/connection.h"
#include "store/datasource.h"
#include "store/query.h"
#include "store/errors.h"
#include "store/commandjob.h"
#include "store/commandwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Whether the tests run on the server engine now; its own behaviour, and
// the words it says, differ from a file's.
bool onPostgres()
{
    return TestDb::provider() == u"PostgreSQL"_s;
}
PostgresTestBackend &pg(TestDb &db)
{
    return static_cast<PostgresTestBackend &>(db.backend());
}

// What an action raised, if anything.
struct Raised
{
    bool raised = false;
    bool database = false; // an EDatabaseError or one of its kinds
    bool conflict = false; // the row is no longer as it was read (EConflictError)
    QString className;
    QString message;
};

template <typename F>
Raised raisedBy(F &&f)
{
    Raised r;
    try {
        f();
    } catch (const Exception &e) {
        r.raised = true;
        r.database = dynamic_cast<const EDatabaseError *>(&e) != nullptr;
        r.conflict = dynamic_cast<const EConflictError *>(&e) != nullptr;
        r.className = QString::fromLatin1(e.className());
        r.message = e.message();
    }
    return r;
}

// A database file, a connection on it and the list query of the main window.
struct Session
{
    explicit Session(long long rows, const QString &sql = TestDb::listSql())
        : db(rows)
    {
        conn.setConnectionString(db.connectionString());
        q.setObjectName(u"ListQR"_s);
        q.setConnection(&conn);
        q.SQL().add(sql);
    }
    QVariant value(const QString &field) const { return q.fieldByName(field)->value(); }
    void set(const QString &field, const QVariant &v) { q.fieldByName(field)->setValue(v); }
    QString stored(const QString &column, qint64 id)
    {
        return db.scalar(u"SELECT %1 FROM Groups WHERE ID = %2"_s.arg(column).arg(id));
    }

    TestDb db;
    TADOConnection conn;
    TADOQuery q;
};

// Runs "open next set post ..." on a query; "by+3" / "by-2" move by a distance.
void runOps(Session &s, const QString &ops)
{
    const QStringList words = ops.split(u' ', Qt::SkipEmptyParts);
    for (const QString &w : words) {
        if (w == "open"_L1) s.q.open();
        else if (w == "close"_L1) s.q.close();
        else if (w == "first"_L1) s.q.first();
        else if (w == "last"_L1) s.q.last();
        else if (w == "next"_L1) s.q.next();
        else if (w == "prior"_L1) s.q.prior();
        else if (w.startsWith("by"_L1)) s.q.moveBy(w.mid(2).toInt());
        else if (w == "insert"_L1) s.q.insert();
        else if (w == "append"_L1) s.q.append();
        else if (w == "edit"_L1) s.q.edit();
        else if (w == "set"_L1) s.set(u"GroupName"_s, u"Typed"_s);
        else if (w == "post"_L1) s.q.post();
        else if (w == "cancel"_L1) s.q.cancel();
        else if (w == "delete"_L1) s.q.deleteRecord();
        else qFatal("unknown operation %s", qPrintable(w));
    }
}

QString eventName(TDataEvent e)
{
    switch (e) {
    case TDataEvent::AboutToChangeActive: return u"AboutToChangeActive"_s;
    case TDataEvent::ActiveChanged: return u"ActiveChanged"_s;
    case TDataEvent::AboutToInsertRow: return u"AboutToInsertRow"_s;
    case TDataEvent::RowInserted: return u"RowInserted"_s;
    case TDataEvent::AboutToRemoveRow: return u"AboutToRemoveRow"_s;
    case TDataEvent::RowRemoved: return u"RowRemoved"_s;
    case TDataEvent::RecordChanged: return u"RecordChanged"_s;
    case TDataEvent::Scrolled: return u"Scrolled"_s;
    case TDataEvent::StateChanged: return u"StateChanged"_s;
    case TDataEvent::UpdateRecord: return u"UpdateRecord"_s;
    }
    return u"?"_s;
}

// A control's link that writes down what it hears; positional events carry
// their row ("Scrolled@2").
class RecordingLink : public TDataLink
{
public:
    void dataEvent(TDataEvent e, int info) override
    {
        const bool positional = e == TDataEvent::AboutToInsertRow || e == TDataEvent::RowInserted
            || e == TDataEvent::AboutToRemoveRow || e == TDataEvent::RowRemoved || e == TDataEvent::Scrolled;
        events.append(positional ? eventName(e) + u'@' + QString::number(info) : eventName(e));
        // The rows as a view sees them when told: before a change, as they
        // were; after it, as they are.
        counts.append(active() ? dataSet()->recordCount() : 0);
        if (e == TDataEvent::UpdateRecord && onUpdateRecord)
            onUpdateRecord();
    }
    void clear()
    {
        events.clear();
        counts.clear();
    }
    // The row count when `event` was heard; -1 if it was not.
    int countAt(const QString &event) const
    {
        const qsizetype i = events.indexOf(event);
        return i < 0 ? -1 : counts[i];
    }
    QStringList events;
    QList<int> counts;
    std::function<void()> onUpdateRecord;
};

} // namespace

class TestStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every test runs once on each backend.
    void initTestCase_data();
    void init();

    void openFailures_data();
    void openFailures();
    void pathsWithUriCharacters_data();
    void pathsWithUriCharacters();
    void connectedWhileLoading();
    void queryOpensAndClosesWithConnection();

    void sqlLines();
    void openReadsOnceIntoSnapshot();
    void openLeavesNoLockBehind();
    void lockedFileMakesUsWait();
    void lockWaitFollowsCommandTimeout();

    void navigationFlags_data();
    void navigationFlags();

    void deleteRefusals();
    void readOnlyQueries_data();
    void readOnlyQueries();
    void deleteStoresAtOnce();
    void deleteConflict_data();
    void deleteConflict();

    void editInsertPost();
    void cancelAndCheckBrowseMode();
    void closeStoresTypedRow();
    void postConflict_data();
    void postConflict();
    void postKeepsOthersChanges();
    void twoUsersEditOneRow();
    void errorsNameTheirRaiseSite_data();
    void errorsNameTheirRaiseSite();
    void nullOriginals();
    void schemaRefusals_data();
    void schemaRefusals();

    void execSqlAffectedRowsAndExactText();
    void openWithParameters();
    void execSqlParameters();

    void fields();
    void dataLinkEvents();
    void updateRecordBeforePost();

    void randomOperationsMatchModel();

    void fileReadsEveryStorageClass();
    void writeFailuresKeepTypedValues_data();
    void writeFailuresKeepTypedValues();
    void pendingRowStoredBeforeStatement();
    void providerTextKeptAsIs();
    void replacedFileIsReopened();
    void stoppingEndsALockWait();
    void stopNeverCancelsTheNextCommand();
    void stoppedReadLeavesTheListClosed();
    void badFilesStayUntouched_data();
    void badFilesStayUntouched();
    void readOnlyForThisUser();
    void inputRoundTrip_data();
    void inputRoundTrip();

    void serverConnectionFailures_data();
    void serverConnectionFailures();
    void serverSilentHostTimesOut();
    void serverPasswordNeverShown();
    void serverLostBetweenCommands();
    void serverReadsAsFile();
    void serverWarningsGoWithTheMessage();
    void stoppedReplicationWaitIsToldUnconfirmed();
};

// ---- connection ----

void TestStore::initTestCase_data()
{
    QTest::addColumn<QString>("provider");
    for (const QString &provider : TestDb::providers())
        QTest::newRow(provider.toLower().toUtf8().constData()) << provider;
}

void TestStore::init()
{
    QFETCH_GLOBAL(QString, provider);
    TestDb::setProvider(provider);
    if (const QString why = TestDb::missing(); !why.isEmpty())
        GROUPS_SKIP_OR_FAIL(why);
}

// Skips a test whose subject exists only in a database file.
#define SQLITE_ONLY(why) \
    do { \
        if (onPostgres()) \
            QSKIP("a database file's own behaviour: " why); \
    } while (false)

void TestStore::openFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("databaseText");
    QTest::addColumn<QString>("className");
    const QString provider = u"EProviderError"_s;
    QTest::newRow("missing file") << u"missing"_s << u"unable to open database file"_s << provider;
    QTest::newRow("folder") << u"folder"_s << u"unable to open database file"_s << provider;
    QTest::newRow("not a database") << u"garbage"_s << u"file is not a database"_s << provider;
    QTest::newRow("no table Groups") << u"noGroups"_s << u"no such table: Groups"_s << provider;
    QTest::newRow("relative path") << u"relative"_s << u"absolute file path"_s << u"EDatabaseError"_s;
    QTest::newRow("no path") << u"empty"_s << u"absolute file path"_s << u"EDatabaseError"_s;
    QTest::newRow("other provider") << u"provider"_s << u"Provider cannot be found"_s << u"EDatabaseError"_s;
}

void TestStore::openFailures()
{
    SQLITE_ONLY("paths and files");
    QFETCH(QString, kind);
    QFETCH(QString, databaseText);
    QFETCH(QString, className);

    TestDb db(1);
    QString path = db.path;
    QString connectionString;
    if (kind == "missing"_L1) {
        path = db.dir.filePath(u"Missing.mdb"_s);
    } else if (kind == "folder"_L1) {
        path = db.dir.filePath(u"Folder.mdb"_s);
        QVERIFY(QDir(db.dir.path()).mkdir(u"Folder.mdb"_s));
    } else if (kind == "relative"_L1) {
        path = u"tst_store-relative.mdb"_s;
    } else if (kind == "empty"_L1) {
        path.clear();
    } else if (kind == "provider"_L1) {
        connectionString = u"Provider=NoSuchEngine;Data Source=%1"_s.arg(path);
    } else if (kind == "garbage"_L1) {
        path = db.dir.filePath(u"Notes.mdb"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("This is a plain text file and not a database at all.\n").repeated(40));
    } else {
        db.exec(u"DROP TABLE Groups; CREATE TABLE Other (x INTEGER)"_s);
    }
    const QStringList before = QDir(db.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    TADOConnection conn;
    conn.setConnectionString(connectionString.isEmpty() ? SqliteTestBackend::connectionStringFor(path) : connectionString);
    TADOQuery q;
    q.setObjectName(u"ListQR"_s);
    q.setConnection(&conn);
    q.SQL().add(u"SELECT * FROM Groups"_s);

    const Raised atConnect = raisedBy([&] { conn.open(); });
    if (kind == "noGroups"_L1) {
        // The file is a database: the connection opens, the query does not.
        QVERIFY2(!atConnect.raised, qPrintable(atConnect.message));
        QVERIFY(conn.connected());
        const Raised atQuery = raisedBy([&] { q.open(); });
        QVERIFY(atQuery.raised);
        QCOMPARE(atQuery.className, className);
        QVERIFY2(atQuery.message.contains(databaseText), qPrintable(atQuery.message));
        QVERIFY(!q.active());
    } else {
        QVERIFY(atConnect.raised);
        QVERIFY(atConnect.database);
        QCOMPARE(atConnect.className, className);
        QVERIFY2(atConnect.message.contains(databaseText), qPrintable(atConnect.message));
        QVERIFY(!conn.connected());
        // Through the query the same refusal arrives.
        const Raised atQuery = raisedBy([&] { q.open(); });
        QVERIFY2(atQuery.message.contains(databaseText), qPrintable(atQuery.message));
        QVERIFY(!q.active());
    }
    // Opening never makes a file.
    QCOMPARE(QDir(db.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(!QFile::exists(db.dir.filePath(u"Missing.mdb"_s)));
    QVERIFY(!QFile::exists(QDir::current().filePath(u"tst_store-relative.mdb"_s)));
}

void TestStore::pathsWithUriCharacters_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("hash") << u"Member#1.mdb"_s;
    QTest::newRow("question mark") << u"Member?mode=rwc.mdb"_s;
    QTest::newRow("percent") << u"100%.mdb"_s;
    QTest::newRow("percent escape") << u"Member%41.mdb"_s;
    QTest::newRow("semicolon") << u"Member;Mode=Read.mdb"_s;
    QTest::newRow("double quote") << u"Mem\"ber.mdb"_s;
    QTest::newRow("all, spaces, CJK") << u"组 #1 ?x %20 ;\" 'q'.mdb"_s;
}

void TestStore::pathsWithUriCharacters()
{
    SQLITE_ONLY("file names");
    QFETCH(QString, fileName);
    TestDb db(3, fileName);
    {
        TADOConnection conn;
        conn.setConnectionString(db.connectionString());
        TADOQuery q;
        q.setConnection(&conn);
        q.SQL().add(u"SELECT * FROM Groups"_s);
        q.open();
        QCOMPARE(q.recordCount(), 3);
        q.edit();
        q.fieldByName(u"Remark"_s)->setValue(u"written"_s);
        q.post();
        QCOMPARE(db.scalar(u"SELECT Remark FROM Groups WHERE ID = 1"_s), u"written"_s);

        // A missing file by such a name is refused and not made, nor a
        // file named by a part of the path.
        TADOConnection missing;
        missing.setConnectionString(SqliteTestBackend::connectionStringFor(db.dir.filePath(u"x"_s + fileName)));
        const Raised r = raisedBy([&] { missing.open(); });
        QVERIFY(r.raised);
        QVERIFY2(r.message.contains(u"unable to open database file"_s), qPrintable(r.message));
    }
    QCOMPARE(QDir(db.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
}

void TestStore::connectedWhileLoading()
{
    // As a stored description sets them: Connected before the connection
    // string, Active before the statement.
    TestDb db(2);
    TADOConnection conn;
    TADOQuery q;
    conn.beginLoading();
    q.beginLoading();
    QVERIFY(conn.setProperty("Connected", true));
    QVERIFY(conn.setProperty("ConnectionString", db.connectionString()));
    QVERIFY(q.setProperty("Active", true));
    QVERIFY(q.setProperty("Connection", QVariant::fromValue(&conn)));
    QVERIFY(q.setProperty("SQL", QStringList{u"select * from groups"_s}));
    QVERIFY(!conn.connected());
    QVERIFY(!q.active());
    conn.loaded();
    QVERIFY(conn.connected());
    QVERIFY(!q.active());
    q.loaded();
    QVERIFY(q.active());
    QCOMPARE(q.recordCount(), 2);

    // Set to false while loading, nothing happens at loaded() either.
    Session t(1);
    t.conn.beginLoading();
    t.conn.setConnected(true);
    t.conn.setConnected(false);
    t.conn.loaded();
    QVERIFY(!t.conn.connected());
}

void TestStore::queryOpensAndClosesWithConnection()
{
    Session s(2);
    QVERIFY(!s.conn.connected());
    s.q.open();
    QVERIFY(s.conn.connected());

    // Closing the connection closes its queries, storing a changed row first.
    s.q.edit();
    s.set(u"GroupName"_s, u"Stored on close"_s);
    s.conn.setConnected(false);
    QVERIFY(!s.conn.connected());
    QVERIFY(!s.q.active());
    QCOMPARE(s.stored(u"GroupName"_s, 1), u"Stored on close"_s);

    // A new connection string closes the connection.
    s.q.open();
    s.conn.setConnectionString(s.db.connectionString());
    QVERIFY(!s.conn.connected());
    QVERIFY(!s.q.active());

    // A connection that goes first takes its queries' rows with it.
    auto *conn = new TADOConnection;
    conn->setConnectionString(s.db.connectionString());
    TADOQuery q;
    q.setConnection(conn);
    q.SQL().add(u"SELECT * FROM Groups"_s);
    q.open();
    q.edit();
    delete conn;
    QVERIFY(!q.active());
    QCOMPARE(q.connection(), nullptr);

    TADOQuery orphan;
    orphan.setObjectName(u"ListQR"_s);
    orphan.SQL().add(u"SELECT 1"_s);
    const Raised r = raisedBy([&] { orphan.open(); });
    QVERIFY(r.raised);
    QVERIFY(r.message.startsWith(u"ListQR: "_s));
}

// ---- statement text and opening ----

void TestStore::sqlLines()
{
    Session s(3, u"SELECT * FROM Groups"_s);
    QCOMPARE(s.q.commandText(), u"SELECT * FROM Groups\r\n"_s);
    s.q.open();
    s.q.SQL().add(u"WHERE ID > 1"_s);
    QVERIFY(!s.q.active());
    QCOMPARE(s.q.commandText(), u"SELECT * FROM Groups\r\nWHERE ID > 1\r\n"_s);
    s.q.open();
    QCOMPARE(s.q.recordCount(), 2);

    s.q.SQL().clear();
    QVERIFY(!s.q.active());
    QCOMPARE(s.q.commandText(), QString());
    const Raised empty = raisedBy([&] { s.q.open(); });
    QVERIFY(empty.raised);
    QVERIFY(!s.q.active());

    // While a description is read the text is noted, the query stays as it is.
    s.q.SQL().add(u"SELECT * FROM Groups"_s);
    s.q.open();
    s.q.beginLoading();
    s.q.SQL().add(u"WHERE ID = 1"_s);
    QVERIFY(s.q.active());
    QCOMPARE(s.q.recordCount(), 3);
    QCOMPARE(s.q.commandText(), u"SELECT * FROM Groups\r\nWHERE ID = 1\r\n"_s);
    s.q.loaded();
    QVERIFY(s.q.active());

    // Clearing an empty list changes nothing; each real change is reported.
    int changes = 0;
    TStrings lines([&] { ++changes; });
    lines.clear();
    QCOMPARE(changes, 0);
    lines.add(u"a"_s);
    lines.add(QString());
    QCOMPARE(lines.text(), u"a\r\n\r\n"_s);
    lines.clear();
    lines.clear();
    QCOMPARE(changes, 3);
}

void TestStore::openReadsOnceIntoSnapshot()
{
    // A server returns rows in no set order unless asked.
    Session s(3, u"SELECT * FROM Groups ORDER BY ID"_s);
    s.q.open();
    QCOMPARE(s.q.recNo(), 0);
    QCOMPARE(s.value(u"ID"_s).toLongLong(), 1);
    const QString third = s.q.rowValue(2, 1).toString();
    QCOMPARE(third, s.stored(u"GroupName"_s, 3));
    s.db.exec(u"INSERT INTO Groups (GroupName) VALUES ('late'); UPDATE Groups SET GroupName = 'moved' WHERE ID = 3"_s);
    s.q.next();
    s.q.open(); // already open: no re-read, the cursor stays
    QCOMPARE(s.q.recordCount(), 3);
    QCOMPARE(s.q.recNo(), 1);
    QCOMPARE(s.q.rowValue(2, 1).toString(), third);
    s.q.close();
    s.q.open();
    QCOMPARE(s.q.recordCount(), 4);
    QCOMPARE(s.q.recNo(), 0);
    QCOMPARE(s.q.rowValue(2, 1).toString(), u"moved"_s);
    QCOMPARE(s.q.rowValue(3, 1).toString(), u"late"_s);
}

void TestStore::openLeavesNoLockBehind()
{
    Session s(20);
    s.q.open();
    s.q.moveBy(5);
    // An exclusive lock is granted only while no one else reads the file.
    QString error;
    QVERIFY2(s.db.tryExec(TestDb::exclusively(u"UPDATE Groups SET State = 7 WHERE ID = 1"_s), &error),
             qPrintable(error));
    QCOMPARE(s.q.rowValue(0, s.q.fieldByName(u"State"_s)->fieldNo()).toInt(), 0);

    // Our own writes leave nothing open either.
    s.q.edit();
    s.set(u"GroupName"_s, u"Ours"_s);
    s.q.post();
    s.q.append();
    s.set(u"GroupName"_s, u"Appended"_s);
    s.q.post();
    s.q.deleteRecord();
    QVERIFY2(s.db.tryExec(TestDb::exclusively(u"UPDATE Groups SET State = 8 WHERE ID = 2"_s), &error),
             qPrintable(error));
    QCOMPARE(s.db.count(u"WHERE GroupName = 'Ours'"_s), 1);
    QCOMPARE(s.db.count(u"WHERE GroupName = 'Appended'"_s), 0);

    // A failed statement does not hold the file either.
    TADOQuery bad;
    bad.setConnection(&s.conn);
    bad.SQL().add(u"SELECT * FROM Groups WHERE nosuchcolumn = 1"_s);
    QVERIFY(raisedBy([&] { bad.open(); }).raised);
    QVERIFY2(s.db.tryExec(TestDb::exclusively(QString()), &error), qPrintable(error));
}

// Another process holding the file for a moment delays us, well within
// the command timeout.
void TestStore::lockedFileMakesUsWait()
{
    SQLITE_ONLY("file locks");
    Session s(3);
    s.conn.setCommandTimeout(2);
    s.conn.open();
    std::jthread holder = SqliteTestBackend::holdExclusively(s.db.path, 300);
    QElapsedTimer waited;
    waited.start();
    const Raised r = raisedBy([&] { s.q.open(); });
    QVERIFY2(!r.raised, qPrintable(r.message));
    QVERIFY(waited.elapsed() >= 200);
    QCOMPARE(s.q.recordCount(), 3);
    holder.join();
}

// Another session's lock is waited for as long as the connection's
// CommandTimeout says when the command starts, also when it was changed on
// the open connection; then the database's refusal, with nothing typed lost.
void TestStore::lockWaitFollowsCommandTimeout()
{
    Session s(3);
    s.conn.open();
    s.q.open();
    s.conn.setCommandTimeout(1); // was 5 when the connection opened
    s.q.edit();
    s.set(u"Remark"_s, u"after the lock"_s);
    s.db.exec(onPostgres() ? u"BEGIN; LOCK TABLE Groups IN ACCESS EXCLUSIVE MODE"_s : u"BEGIN EXCLUSIVE"_s);
    QElapsedTimer waited;
    waited.start();
    const Raised r = raisedBy([&] { s.q.post(); });
    const qint64 ms = waited.elapsed();
    s.db.backend().rollback();
    QVERIFY2(r.message.contains(onPostgres() ? u"canceling statement due to lock timeout"_s : u"database is locked"_s),
             qPrintable(r.message));
    QVERIFY2(ms >= 900 && ms < 4000, qPrintable(u"waited %1 ms for a timeout of 1 s"_s.arg(ms)));
    QCOMPARE(s.q.state(), dsEdit); // nothing typed is lost
    s.q.post();
    QCOMPARE(s.stored(u"Remark"_s, 1), u"after the lock"_s);
}

// ---- cursor flags ----

void TestStore::navigationFlags_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("ops");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("state");

    auto row = [](const char *name, int rows, const char *ops, int recNo, bool bof, bool eof, int count,
                  TDataSetState state = dsBrowse) {
        QTest::newRow(name) << rows << QString::fromLatin1(ops) << recNo << bof << eof << count << int(state);
    };
    row("never opened", 3, "", -1, true, true, 0, dsInactive);
    row("closed", 3, "open next close", -1, true, true, 0, dsInactive);
    row("opened", 3, "open", 0, true, false, 3);
    row("opened empty", 0, "open", -1, true, true, 0);
    row("reopened", 3, "open last close open", 0, true, false, 3);

    row("first", 3, "open next next first", 0, true, false, 3);
    row("first empty", 0, "open first", -1, true, true, 0);
    row("last", 3, "open last", 2, false, true, 3);
    row("last one row", 1, "open last", 0, false, true, 1);
    row("last empty", 0, "open last", -1, true, true, 0);

    row("next to last row", 3, "open next next", 2, false, false, 3);
    row("next past last", 3, "open next next next", 2, false, true, 3);
    row("next at eof", 3, "open next next next next", 2, false, true, 3);
    row("next after last", 3, "open last next", 2, false, true, 3);
    row("next one row", 1, "open next", 0, false, true, 1);
    row("next empty", 0, "open next", -1, true, true, 0);
    row("by+2 exact", 3, "open by+2", 2, false, false, 3);
    row("by+5 clamps", 3, "open by+5", 2, false, true, 3);
    row("by+0", 3, "open next by+0", 1, false, false, 3);

    row("prior at bof", 3, "open prior", 0, true, false, 3);
    row("prior to first row", 3, "open next prior", 0, false, false, 3);
    row("prior past first", 3, "open next prior prior", 0, true, false, 3);
    row("prior after last", 3, "open last prior", 1, false, false, 3);
    row("prior after last one row", 1, "open last prior", 0, true, false, 1);
    row("by-5 clamps", 3, "open last by-5", 0, true, false, 3);
    row("by-2 exact", 3, "open last by-2", 0, false, false, 3);
    row("prior empty", 0, "open last prior", -1, true, true, 0);
    row("next prior next", 3, "open last prior next", 2, false, false, 3);

    row("append", 3, "open append", 3, false, true, 4, dsInsert);
    row("append empty", 0, "open append", 0, false, true, 1, dsInsert);
    row("insert at first", 3, "open insert", 0, true, false, 4, dsInsert);
    row("insert middle", 3, "open next insert", 1, false, false, 4, dsInsert);
    row("insert at eof", 3, "open last insert", 2, false, true, 4, dsInsert);
    row("insert empty", 0, "open insert", 0, true, true, 1, dsInsert);
    row("edit empty inserts", 0, "open edit", 0, true, true, 1, dsInsert);
    row("edit", 3, "open last edit", 2, false, true, 3, dsEdit);

    row("append cancel", 3, "open append cancel", 2, false, false, 3);
    row("append cancel empty", 0, "open append cancel", -1, true, true, 0);
    row("insert cancel", 3, "open insert cancel", 0, false, false, 3);
    row("edit cancel", 3, "open last edit cancel", 2, false, false, 3);
    row("edit post", 3, "open last edit set post", 2, false, false, 3);
    row("append post", 3, "open append set post", 3, false, false, 4);
    row("insert post", 3, "open next insert set post", 1, false, false, 4);
    row("insert post empty", 0, "open insert set post", 0, false, false, 1);
    row("untouched append left by next", 3, "open append next", 2, false, true, 3);
    row("edited row left by next", 3, "open edit set next", 1, false, false, 3);
    row("edited row left by last", 3, "open edit set last", 2, false, true, 3);
    row("edited row left by first", 3, "open last edit set first", 0, true, false, 3);

    row("delete first", 3, "open delete", 0, false, false, 2);
    row("delete middle", 3, "open next delete", 1, false, false, 2);
    row("delete last", 3, "open last delete", 1, false, false, 2);
    row("delete only", 1, "open delete", -1, true, true, 0);
    row("delete all", 2, "open delete delete", -1, true, true, 0);
    row("delete while inserting", 3, "open next insert set delete", 1, false, false, 3);
    row("delete while appending", 3, "open append delete", 2, false, false, 3);
    row("delete while editing", 3, "open next edit set delete", 1, false, false, 2);
}

void TestStore::navigationFlags()
{
    QFETCH(int, rows);
    QFETCH(QString, ops);
    Session s(rows);
    runOps(s, ops);
    QTEST(s.q.recNo(), "recNo");
    QTEST(s.q.bof(), "bof");
    QTEST(s.q.eof(), "eof");
    QTEST(s.q.recordCount(), "count");
    QTEST(int(s.q.state()), "state");
    // The database holds what the list shows (no insert is pending in any
    // row that ends in browse).
    if (s.q.state() == dsBrowse)
        QCOMPARE(s.db.count(), s.q.recordCount());
}

// ---- deleting ----

void TestStore::deleteRefusals()
{
    Session s(0);
    const Raised closed = raisedBy([&] { s.q.deleteRecord(); });
    QVERIFY(closed.database);
    QCOMPARE(closed.className, u"EDatabaseError"_s);
    QCOMPARE(closed.message, u"ListQR: Cannot perform this operation on a closed dataset"_s);

    s.q.open();
    const Raised empty = raisedBy([&] { s.q.deleteRecord(); });
    QVERIFY(empty.database);
    QCOMPARE(empty.message, u"ListQR: Cannot perform this operation on an empty dataset"_s);
    QCOMPARE(s.q.state(), dsBrowse);
}

// Which lists can be changed: the table, key and refusals found.
void TestStore::readOnlyQueries_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("lockReadOnly");
    QTest::addColumn<QString>("reason"); // empty: rows can be changed
    QTest::newRow("whole table") << u"SELECT * FROM Groups"_s << false << QString();
    QTest::newRow("filtered, sorted, computed column")
        << u"SELECT ID, GroupName, length(GroupName) AS Len FROM Groups WHERE ID > 0 ORDER BY GroupName DESC"_s
        << false << QString();
    QTest::newRow("lock type") << u"SELECT * FROM Groups"_s << true << u"its lock type is read-only"_s;
    QTest::newRow("aggregate") << u"SELECT count(*) AS N FROM Groups"_s << false << u"its rows come from no table"_s;
    QTest::newRow("no key") << u"SELECT GroupName FROM Groups"_s << false
                            << u"the key column ID is not among its columns"_s;
    QTest::newRow("join") << u"SELECT g.ID, g.GroupName, o.Note FROM Groups g JOIN Other o ON o.ID = g.ID"_s << false
                          << u"its rows come from more than one table"_s;
    QTest::newRow("self join") << u"SELECT a.ID, a.GroupName, b.ID FROM Groups a JOIN Groups b ON b.ID = a.ID + 1"_s
                               << false << u"the column ID appears more than once"_s;
}

void TestStore::readOnlyQueries()
{
    QFETCH(QString, sql);
    QFETCH(bool, lockReadOnly);
    QFETCH(QString, reason);

    Session s(2, sql);
    s.db.exec(u"CREATE TABLE \"Other\" (\"ID\" INTEGER PRIMARY KEY, \"Note\" TEXT)"_s);
    s.db.exec(u"INSERT INTO Other VALUES (1, 'a'), (2, 'b')"_s);
    if (lockReadOnly)
        s.q.setLockType(TADOQuery::ltReadOnly);
    s.q.open();
    QCOMPARE(s.q.readOnlyReason(), reason);
    const QString before = s.db.column(u"SELECT ID || GroupName FROM Groups"_s).join(u',');
    if (reason.isEmpty()) {
        s.q.edit();
        s.set(u"GroupName"_s, u"Zed"_s);
        s.q.post();
        QCOMPARE(s.db.count(u"WHERE GroupName = 'Zed'"_s), 1);
        s.q.deleteRecord();
        QCOMPARE(s.db.count(), 1);
        return;
    }
    const QString refusal = u"ListQR: Cannot modify a read-only dataset: "_s + reason;
    QCOMPARE(raisedBy([&] { s.q.edit(); }).message, refusal);
    QCOMPARE(raisedBy([&] { s.q.append(); }).message, refusal);
    QCOMPARE(raisedBy([&] { s.q.deleteRecord(); }).message, refusal);
    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.q.recordCount(), lockReadOnly || reason.contains(u"key"_s) || reason.contains(u"more than one table"_s) ? 2 : 1);
    QCOMPARE(s.db.column(u"SELECT ID || GroupName FROM Groups"_s).join(u','), before);
    // A column without a declared type takes the type of its values.
    if (sql.contains(u"count"_s)) {
        QCOMPARE(s.q.field(0)->dataType(), ftInteger);
        QCOMPARE(s.q.field(0)->alignment(), Qt::AlignRight);
        QCOMPARE(s.value(u"N"_s).toInt(), 2);
    }
}

void TestStore::deleteStoresAtOnce()
{
    Session s(4);
    s.q.open();
    s.q.next();
    s.q.deleteRecord();
    QCOMPARE(s.db.count(), 3);
    QCOMPARE(s.db.count(u"WHERE ID = 2"_s), 0);
    QCOMPARE(s.value(u"ID"_s).toLongLong(), 3);

    // While inserting only the new row goes.
    s.q.insert();
    s.set(u"GroupName"_s, u"Never stored"_s);
    s.q.deleteRecord();
    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.q.recordCount(), 3);
    QCOMPARE(s.db.count(), 3);
    QCOMPARE(s.db.count(u"WHERE GroupName = 'Never stored'"_s), 0);
    QCOMPARE(s.value(u"ID"_s).toLongLong(), 3);

    // While editing the row goes and the change with it.
    s.q.edit();
    s.set(u"GroupName"_s, u"Dropped"_s);
    s.q.deleteRecord();
    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.db.count(), 2);
    QCOMPARE(s.db.count(u"WHERE ID = 3 OR GroupName = 'Dropped'"_s), 0);
    QCOMPARE(s.value(u"ID"_s).toLongLong(), 4);
    QCOMPARE(s.q.rowValue(0, 0).toLongLong(), 1);
}

void TestStore::deleteConflict_data()
{
    QTest::addColumn<QString>("otherSql");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("remarkAfter"); // of row 2, through the other handle
    const QString deleted = u"DELETE FROM Groups WHERE ID = 2"_s;
    const QString changed = u"UPDATE Groups SET Remark = 'theirs' WHERE ID = 2"_s;
    QTest::newRow("deleted") << deleted << false << QString();
    QTest::newRow("changed") << changed << false << u"theirs"_s;
    QTest::newRow("deleted, editing") << deleted << true << QString();
    QTest::newRow("changed, editing") << changed << true << u"theirs"_s;
}

void TestStore::deleteConflict()
{
    QFETCH(QString, otherSql);
    QFETCH(bool, editing);
    QFETCH(QString, remarkAfter);

    Session s(3);
    s.q.open();
    s.q.next();
    const QString name = s.value(u"GroupName"_s).toString();
    if (editing) {
        s.q.edit();
        s.set(u"GroupName"_s, u"Mine"_s);
    }
    s.db.exec(otherSql);
    const Raised r = raisedBy([&] { s.q.deleteRecord(); });
    QVERIFY(r.raised);
    QVERIFY(r.database);
    QVERIFY2(!r.message.startsWith(u"ListQR: "_s), qPrintable(r.message));
    QVERIFY2(r.conflict, qPrintable(r.message));

    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.q.recordCount(), 3);
    QCOMPARE(s.q.recNo(), 1);
    QCOMPARE(s.value(u"ID"_s).toLongLong(), 2);
    QCOMPARE(s.value(u"GroupName"_s).toString(), name);
    QCOMPARE(s.db.count(u"WHERE ID <> 2"_s), 2);
    QCOMPARE(s.stored(u"Remark"_s, 2), remarkAfter);
    QCOMPARE(s.db.count(u"WHERE GroupName = 'Mine'"_s), 0);
}

// ---- editing ----

void TestStore::editInsertPost()
{
    Session s(2);
    QCOMPARE(s.q.state(), dsInactive);
    QVERIFY(raisedBy([&] { s.q.edit(); }).raised);
    s.q.open();
    QCOMPARE(s.q.state(), dsBrowse);
    QVERIFY(raisedBy([&] { s.set(u"GroupName"_s, u"x"_s); }).raised);

    const QString before = s.stored(u"GroupName"_s, 1);
    s.q.edit();
    QCOMPARE(s.q.state(), dsEdit);
    QVERIFY(!s.q.modified());
    s.set(u"GroupName"_s, u"Renamed 'x' %1"_s);
    QVERIFY(s.q.modified());
    QCOMPARE(s.stored(u"GroupName"_s, 1), before);
    s.q.post();
    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.stored(u"GroupName"_s, 1), u"Renamed 'x' %1"_s);
    QCOMPARE(s.value(u"GroupName"_s).toString(), u"Renamed 'x' %1"_s);

    // A new row before the current one gets its key and defaults back.
    s.q.last();
    s.q.insert();
    QCOMPARE(s.q.state(), dsInsert);
    QCOMPARE(s.q.recNo(), 1);
    QCOMPARE(s.q.recordCount(), 3);
    QVERIFY(s.value(u"ID"_s).isNull());
    QVERIFY(s.q.isInsertRow(1));
    QCOMPARE(s.q.rowValue(2, 0).toLongLong(), 2);
    s.set(u"GroupName"_s, u"新的组"_s);
    s.set(u"UserID"_s, 42);
    s.q.post();
    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.q.recNo(), 1);
    QCOMPARE(s.db.count(), 3);
    const qint64 id = s.db.scalar(u"SELECT ID FROM Groups WHERE GroupName = '新的组'"_s).toLongLong();
    QCOMPARE(id, 3);
    QCOMPARE(s.value(u"ID"_s).toLongLong(), id);
    QCOMPARE(s.value(u"UserID"_s).toLongLong(), 42);
    QCOMPARE(s.value(u"State"_s).toLongLong(), 0);
    QVERIFY(!s.value(u"CreateTime"_s).isNull());
    QCOMPARE(s.value(u"CreateTime"_s).toString(), s.stored(u"CreateTime"_s, id));
    QCOMPARE(s.q.rowValue(2, 0).toLongLong(), 2);

    // The posted row can be edited again: what the database returned is
    // what the next change is checked against.
    s.q.edit();
    s.set(u"Remark"_s, u"again"_s);
    s.q.post();
    QCOMPARE(s.stored(u"Remark"_s, id), u"again"_s);

    // Posting in browse does nothing.
    s.q.post();
    QCOMPARE(s.q.state(), dsBrowse);
}

void TestStore::cancelAndCheckBrowseMode()
{
    Session s(3);
    s.q.open();
    const QString name = s.value(u"GroupName"_s).toString();
    s.q.edit();
    s.set(u"GroupName"_s, u"Thrown away"_s);
    s.q.cancel();
    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.value(u"GroupName"_s).toString(), name);
    QCOMPARE(s.stored(u"GroupName"_s, 1), name);

    s.q.append();
    s.set(u"GroupName"_s, u"Thrown away"_s);
    s.q.cancel();
    QCOMPARE(s.q.recordCount(), 3);
    QCOMPARE(s.db.count(), 3);
    QCOMPARE(s.q.recNo(), 2);

    // checkBrowseMode stores a changed row and drops an untouched one.
    s.q.edit();
    s.set(u"Remark"_s, u"kept"_s);
    s.q.checkBrowseMode();
    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.stored(u"Remark"_s, 3), u"kept"_s);

    s.q.append();
    s.q.checkBrowseMode();
    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.q.recordCount(), 3);
    QCOMPARE(s.db.count(), 3);

    s.q.insert();
    s.set(u"GroupName"_s, u"Inserted"_s);
    s.q.checkBrowseMode();
    QCOMPARE(s.q.recordCount(), 4);
    QCOMPARE(s.db.count(u"WHERE GroupName = 'Inserted'"_s), 1);
}

void TestStore::closeStoresTypedRow()
{
    Session s(2);
    s.q.open();
    s.q.edit();
    s.set(u"GroupName"_s, u"Typed"_s);
    s.q.close();
    QVERIFY(!s.q.active());
    QCOMPARE(s.stored(u"GroupName"_s, 1), u"Typed"_s);

    // The row cannot be stored: the set stays open with what was typed.
    s.q.open();
    s.q.edit();
    s.set(u"GroupName"_s, QString(u""_s));
    s.set(u"Remark"_s, u"typed too"_s);
    const Raised r = raisedBy([&] { s.q.close(); });
    QVERIFY(r.raised);
    QVERIFY2(r.message.contains(TestDb::refusal(u"check"_s)), qPrintable(r.message));
    QVERIFY(s.q.active());
    QCOMPARE(s.q.state(), dsEdit);
    QCOMPARE(s.value(u"GroupName"_s).toString(), QString());
    QCOMPARE(s.value(u"Remark"_s).toString(), u"typed too"_s);
    QCOMPARE(s.stored(u"GroupName"_s, 1), u"Typed"_s);

    // A new statement text needs the query closed; it is refused the same way.
    QVERIFY(raisedBy([&] { s.q.SQL().add(u"ORDER BY ID DESC"_s); }).raised);
    QCOMPARE(s.q.SQL().count(), 1);
    QCOMPARE(s.q.state(), dsEdit);
    QVERIFY(raisedBy([&] { s.conn.close(); }).raised);
    QVERIFY(s.q.active());

    s.set(u"GroupName"_s, u"Fixed"_s);
    s.q.close();
    QVERIFY(!s.q.active());
    QCOMPARE(s.stored(u"GroupName"_s, 1), u"Fixed"_s);
    QCOMPARE(s.stored(u"Remark"_s, 1), u"typed too"_s);
}

void TestStore::postConflict_data()
{
    QTest::addColumn<QString>("otherSql");
    QTest::addColumn<QString>("nameAfter"); // of row 2, through the other handle
    QTest::newRow("changed") << u"UPDATE Groups SET GroupName = 'Theirs' WHERE ID = 2"_s << u"Theirs"_s;
    QTest::newRow("deleted") << u"DELETE FROM Groups WHERE ID = 2"_s << QString();
    QTest::newRow("key changed") << u"UPDATE Groups SET ID = 99 WHERE ID = 2"_s << QString();
}

void TestStore::postConflict()
{
    QFETCH(QString, otherSql);
    QFETCH(QString, nameAfter);

    Session s(3);
    s.q.open();
    s.q.next();
    s.q.edit();
    s.set(u"GroupName"_s, u"Mine"_s);
    s.db.exec(otherSql);
    const Raised r = raisedBy([&] { s.q.post(); });
    QVERIFY(r.raised);
    QVERIFY(r.database);
    QVERIFY2(r.conflict, qPrintable(r.message));
    QCOMPARE(s.stored(u"GroupName"_s, 2), nameAfter);
    QCOMPARE(s.db.count(u"WHERE GroupName = 'Mine'"_s), 0);
    QCOMPARE(s.q.state(), dsEdit);
    QCOMPARE(s.value(u"GroupName"_s).toString(), u"Mine"_s);
    QCOMPARE(s.q.recNo(), 1);

    // Moving on tries again and is refused again; cancel gives up.
    QVERIFY(raisedBy([&] { s.q.next(); }).raised);
    QCOMPARE(s.q.recNo(), 1);
    s.q.cancel();
    QCOMPARE(s.q.state(), dsBrowse);
    QVERIFY(s.value(u"GroupName"_s).toString() != u"Mine"_s);
}

// Two users' programs, each with its own connection, edit the same row:
// the first post is stored, the second is refused and overwrites nothing;
// its user still has what was typed, and after Show data can type it again.
void TestStore::twoUsersEditOneRow()
{
    Session alice(3);
    TADOConnection bobConn;
    bobConn.setConnectionString(alice.db.connectionString());
    TADOQuery bob;
    bob.setConnection(&bobConn);
    bob.SQL().add(TestDb::listSql());
    alice.q.open();
    bob.open();
    alice.q.next();
    bob.next();
    alice.q.edit();
    bob.edit();
    alice.set(u"GroupName"_s, u"Alice's"_s);
    bob.fieldByName(u"GroupName"_s)->setValue(u"Bob's"_s);
    alice.q.post();
    const Raised r = raisedBy([&] { bob.post(); });
    QVERIFY2(r.conflict, qPrintable(r.message));
    QCOMPARE(alice.stored(u"GroupName"_s, 2), u"Alice's"_s);
    QCOMPARE(bob.state(), dsEdit);
    QCOMPARE(bob.fieldByName(u"GroupName"_s)->asString(), u"Bob's"_s);
    // Read again, the row takes Bob's change.
    bob.cancel();
    bob.close();
    bob.open();
    bob.next();
    QCOMPARE(bob.fieldByName(u"GroupName"_s)->asString(), u"Alice's"_s);
    bob.edit();
    bob.fieldByName(u"GroupName"_s)->setValue(u"Bob's"_s);
    bob.post();
    QCOMPARE(alice.stored(u"GroupName"_s, 2), u"Bob's"_s);
    QCOMPARE(alice.db.count(), 3);
}

void TestStore::postKeepsOthersChanges()
{
    Session s(3);
    s.q.open();
    s.q.next();
    s.q.edit();
    s.set(u"GroupName"_s, u"Mine"_s);
    // Another user changed a column we did not touch: nothing to conflict
    // with, and their value stays.
    s.db.exec(u"UPDATE Groups SET Remark = 'theirs', State = 2 WHERE ID = 2"_s);
    s.q.post();
    QCOMPARE(s.stored(u"GroupName"_s, 2), u"Mine"_s);
    QCOMPARE(s.stored(u"Remark"_s, 2), u"theirs"_s);
    QCOMPARE(s.stored(u"State"_s, 2), u"2"_s);
    // The row as the database now holds it is what the list shows.
    QCOMPARE(s.value(u"Remark"_s).toString(), u"theirs"_s);
    QCOMPARE(s.value(u"State"_s).toLongLong(), 2);
}

void TestStore::nullOriginals()
{
    Session s(3);
    QCOMPARE(s.stored(u"Remark"_s, 1), u"<NULL>"_s);
    s.q.open();
    QVERIFY(s.value(u"Remark"_s).isNull());
    s.q.edit();
    s.set(u"Remark"_s, u"set"_s);
    s.q.post();
    QCOMPARE(s.stored(u"Remark"_s, 1), u"set"_s);

    s.q.edit();
    s.set(u"Remark"_s, QVariant());
    s.q.post();
    QCOMPARE(s.stored(u"Remark"_s, 1), u"<NULL>"_s);
    s.q.edit();
    s.set(u"Remark"_s, u"again"_s);
    s.q.post();
    QCOMPARE(s.stored(u"Remark"_s, 1), u"again"_s);

    // A row is found for deleting by all its values, NULLs included.
    s.db.exec(u"UPDATE Groups SET UserID = NULL, CreateTime = NULL WHERE ID = 3"_s);
    s.q.close();
    s.q.open();
    s.q.last();
    QVERIFY(s.value(u"UserID"_s).isNull());
    s.q.deleteRecord();
    QCOMPARE(s.db.count(u"WHERE ID = 3"_s), 0);
}

void TestStore::schemaRefusals_data()
{
    QTest::addColumn<bool>("inserting");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("rule"); // which of the table's rules refuses it
    for (const bool inserting : {false, true}) {
        const char *mode = inserting ? "insert" : "edit";
        QTest::addRow("%s GroupName empty", mode) << inserting << u"GroupName"_s << QVariant(u""_s) << u"check"_s;
        QTest::addRow("%s GroupName NULL", mode) << inserting << u"GroupName"_s << QVariant() << u"not null"_s;
        QTest::addRow("%s UserID text", mode) << inserting << u"UserID"_s << QVariant(u"abc"_s) << u"type"_s;
        QTest::addRow("%s UserID real", mode) << inserting << u"UserID"_s << QVariant(1.5) << u"type"_s;
        QTest::addRow("%s CreateTime text", mode) << inserting << u"CreateTime"_s << QVariant(u"not a date"_s) << u"type"_s;
        QTest::addRow("%s State NULL", mode) << inserting << u"State"_s << QVariant() << u"not null"_s;
    }
    QTest::newRow("insert without GroupName") << true << QString() << QVariant() << u"not null"_s;
}

void TestStore::schemaRefusals()
{
    QFETCH(bool, inserting);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QString, rule);
    const QString databaseText = TestDb::refusal(rule);

    Session s(2);
    s.q.open();
    const QString storedBefore = field.isEmpty() ? QString() : s.stored(field, 1);
    if (inserting) {
        s.q.append();
        if (field != "GroupName"_L1)
            s.set(u"Remark"_s, u"makes the row changed"_s);
        if (!field.isEmpty() && field != "GroupName"_L1)
            s.set(u"GroupName"_s, u"Valid"_s);
    } else {
        s.q.edit();
    }
    if (!field.isEmpty())
        s.set(field, value);
    const Raised r = raisedBy([&] { s.q.post(); });
    QVERIFY(r.raised);
    QCOMPARE(r.className, u"EProviderError"_s);
    QVERIFY2(r.message.contains(databaseText), qPrintable(r.message));
    QCOMPARE(s.q.state(), inserting ? dsInsert : dsEdit);
    QCOMPARE(s.db.count(), 2);
    if (!inserting)
        QCOMPARE(s.stored(field, 1), storedBefore);
    s.q.cancel();
    QCOMPARE(s.q.recordCount(), 2);
}

// ---- executing ----

void TestStore::execSqlAffectedRowsAndExactText()
{
    Session s(5, u"UPDATE Groups SET State = 9"_s);
    s.q.SQL().add(u"WHERE ID <= 3"_s);
    QCOMPARE(s.q.execSQL(), 3);
    QCOMPARE(s.db.count(u"WHERE State = 9"_s), 3);
    QVERIFY(!s.q.active());

    // Without declared parameters the text goes as it stands: no formatting,
    // no placeholders.
    s.q.SQL().clear();
    s.q.SQL().add(u"INSERT INTO Groups (GroupName, Remark)"_s);
    s.q.SQL().add(u"VALUES('a''b %s %d %%', 'at :GroupName ? ?1 @p $v %1')"_s);
    QCOMPARE(s.q.execSQL(), 1);
    QCOMPARE(s.db.scalar(u"SELECT GroupName FROM Groups WHERE ID = 6"_s), u"a'b %s %d %%"_s);
    QCOMPARE(s.db.scalar(u"SELECT Remark FROM Groups WHERE ID = 6"_s), u"at :GroupName ? ?1 @p $v %1"_s);

    s.q.SQL().clear();
    s.q.SQL().add(u"DELETE FROM Groups WHERE ID > 100"_s);
    QCOMPARE(s.q.execSQL(), 0);

    // The database's refusal, with its text.
    s.q.SQL().clear();
    s.q.SQL().add(u"INSERT INTO Groups (GroupName, UserID) VALUES ('x', 'abc')"_s);
    const Raised r = raisedBy([&] { s.q.execSQL(); });
    QVERIFY(r.database);
    QVERIFY2(r.message.contains(TestDb::refusal(u"type"_s)), qPrintable(r.message));
    QCOMPARE(s.db.count(), 6);

    s.q.SQL().clear();
    QVERIFY(raisedBy([&] { s.q.execSQL(); }).raised);
}

// A declared parameter reaches an opened statement too.
void TestStore::openWithParameters()
{
    Session s(5, u"SELECT * FROM Groups WHERE ID > :First AND GroupName <> :Name"_s);
    s.q.parameters().append({u"First"_s, qlonglong(2)});
    s.q.parameters().append({u"Name"_s, s.stored(u"GroupName"_s, 4)});
    s.q.open();
    QCOMPARE(s.q.recordCount(), 2);
    QCOMPARE(s.value(u"ID"_s).toLongLong(), 3);
    s.q.next();
    QCOMPARE(s.value(u"ID"_s).toLongLong(), 5);
}

void TestStore::execSqlParameters()
{
    Session s(1, u"INSERT INTO Groups (GroupName, Remark) VALUES (:GroupName, :Remark)"_s);
    s.q.parameters().append({u"GroupName"_s, u"It's 100% :Remark"_s});
    s.q.parameters().append({u"Remark"_s, QString()});
    QCOMPARE(s.q.execSQL(), 1);
    QCOMPARE(s.stored(u"GroupName"_s, 2), u"It's 100% :Remark"_s);
    // An empty text is stored as an empty text, not as NULL.
    QCOMPARE(s.stored(u"CASE WHEN Remark IS NULL THEN 'null' ELSE 'text' END"_s, 2), u"text"_s);
    QCOMPARE(s.stored(u"Remark"_s, 2), QString());

    // So an empty name meets the table's check, not its NOT NULL.
    s.q.paramByName(u"groupname"_s).value = QString();
    const Raised r = raisedBy([&] { s.q.execSQL(); });
    QVERIFY(r.raised);
    QVERIFY(r.database);
    QVERIFY2(r.message.contains(TestDb::refusal(u"check"_s)), qPrintable(r.message));
    QCOMPARE(s.db.count(), 2);

    s.q.paramByName(u"GroupName"_s).value = u"Second"_s;
    s.q.paramByName(u"Remark"_s).value = QVariant();
    QCOMPARE(s.q.execSQL(), 1);
    // (A server's key generator does not take back the number the refused
    // row drew.)
    QCOMPARE(s.db.scalar(u"SELECT Remark FROM Groups WHERE GroupName = 'Second'"_s), u"<NULL>"_s);

    const Raised missing = raisedBy([&] { s.q.paramByName(u"Nope"_s); });
    QCOMPARE(missing.message, u"ListQR: Parameter 'Nope' not found"_s);

    // Declared the way a stored description does it, with an empty text.
    s.q.SQL().clear();
    s.q.SQL().add(u"INSERT INTO Groups(GroupName) VALUES(:GroupName)"_s);
    QVERIFY(s.q.setProperty("Parameters", QVariantList{QVariantMap{
        {u"Name"_s, u"GroupName"_s}, {u"DataType"_s, u"ftString"_s}, {u"Value"_s, u""_s}}}));
    QCOMPARE(s.q.parameters().size(), 1);
    const Raised empty = raisedBy([&] { s.q.execSQL(); });
    QVERIFY2(empty.message.contains(TestDb::refusal(u"check"_s)), qPrintable(empty.message));
    s.q.paramByName(u"GroupName"_s).value = u"From the form"_s;
    QCOMPARE(s.q.execSQL(), 1);
    QCOMPARE(s.db.count(u"WHERE GroupName = 'From the form'"_s), 1);
}

// ---- fields ----

void TestStore::fields()
{
    Session s(2, u"select * from groups"_s);
    s.q.open();
    struct Expected { const char *name; TFieldType type; Qt::Alignment alignment; };
    const Expected expected[] = {
        {"ID", ftAutoInc, Qt::AlignRight},
        {"GroupName", ftString, Qt::AlignLeft},
        {"UserID", ftInteger, Qt::AlignRight},
        {"CreateTime", ftDateTime, Qt::AlignLeft},
        {"Remark", ftString, Qt::AlignLeft},
        {"State", ftInteger, Qt::AlignRight},
    };
    QCOMPARE(s.q.fieldCount(), int(std::size(expected)));
    for (int i = 0; i < s.q.fieldCount(); ++i) {
        const TField *f = s.q.field(i);
        QCOMPARE(f->fieldName(), QString::fromLatin1(expected[i].name));
        QCOMPARE(f->dataType(), expected[i].type);
        QCOMPARE(f->alignment(), expected[i].alignment);
        QCOMPARE(f->fieldNo(), i);
        QCOMPARE(s.q.fieldByName(f->fieldName().toLower()), f);
        QCOMPARE(s.q.fieldByName(f->fieldName().toUpper()), f);
    }
    QCOMPARE(s.q.findField(u"Nope"_s), nullptr);
    const Raised r = raisedBy([&] { s.q.fieldByName(u"Nope"_s); });
    QCOMPARE(r.message, u"ListQR: Field 'Nope' not found"_s);

    QCOMPARE(s.value(u"id"_s).toLongLong(), 1);
    QCOMPARE(s.q.fieldByName(u"CreateTime"_s)->asString(), s.stored(u"CreateTime"_s, 1));

    // Either spelling reads and writes the same table.
    s.q.edit();
    s.set(u"GROUPNAME"_s, u"lower case"_s);
    s.q.post();
    QCOMPARE(s.stored(u"GroupName"_s, 1), u"lower case"_s);
    TADOQuery other;
    other.setConnection(&s.conn);
    other.SQL().add(u"SELECT * FROM Groups ORDER BY ID"_s);
    other.open();
    QCOMPARE(other.recordCount(), 2);
    QCOMPARE(other.fieldByName(u"GroupName"_s)->asString(), u"lower case"_s);
}

// ---- data sources ----

void TestStore::dataLinkEvents()
{
    const QStringList reset{u"AboutToChangeActive"_s, u"ActiveChanged"_s};
    Session s(3);
    TDataSource source;
    source.setDataSet(&s.q);
    RecordingLink link;
    link.setDataSource(&source);
    QCOMPARE(link.events, reset);
    QVERIFY(!link.active());

    link.clear();
    s.q.open();
    QCOMPARE(link.events, reset);
    QCOMPARE(link.counts, (QList<int>{0, 3}));
    QVERIFY(link.active());
    QCOMPARE(link.dataSet(), &s.q);

    link.clear();
    s.q.next();
    QCOMPARE(link.events, QStringList{u"Scrolled@1"_s});

    // Every change of the rows is told before (old count) and after (new).
    link.clear();
    s.q.append();
    QCOMPARE(link.countAt(u"AboutToInsertRow@3"_s), 3);
    QCOMPARE(link.countAt(u"RowInserted@3"_s), 4);
    QVERIFY(link.events.contains(u"StateChanged"_s));
    link.clear();
    s.q.cancel();
    QCOMPARE(link.countAt(u"AboutToRemoveRow@3"_s), 4);
    QCOMPARE(link.countAt(u"RowRemoved@3"_s), 3);
    QVERIFY(link.events.contains(u"StateChanged"_s));

    link.clear();
    s.q.insert();
    QCOMPARE(link.countAt(u"AboutToInsertRow@2"_s), 3);
    QCOMPARE(link.countAt(u"RowInserted@2"_s), 4);
    s.set(u"GroupName"_s, u"New"_s);
    link.clear();
    s.q.post();
    const int update = int(link.events.indexOf(u"UpdateRecord"_s));
    const int state = int(link.events.indexOf(u"StateChanged"_s));
    QVERIFY2(update >= 0 && state > update, qPrintable(link.events.join(u' ')));
    QVERIFY(!link.counts.contains(5)); // the stored new row is the one shown, not a second

    link.clear();
    s.q.prior();
    s.q.deleteRecord();
    QCOMPARE(link.countAt(u"AboutToRemoveRow@1"_s), 4);
    QCOMPARE(link.countAt(u"RowRemoved@1"_s), 3);

    // A disabled source passes on only opening and closing.
    source.setEnabled(false);
    link.clear();
    s.q.next();
    s.q.edit();
    s.q.cancel();
    QVERIFY(link.events.isEmpty());
    QVERIFY(!link.active());
    source.setEnabled(true);

    link.clear();
    s.q.close();
    QCOMPARE(link.events, reset);
    QCOMPARE(link.counts, (QList<int>{3, 0}));
    QVERIFY(!link.active());

    // A data set that goes away leaves its source empty.
    auto *q = new TADOQuery;
    q->setConnection(&s.conn);
    q->SQL().add(u"SELECT * FROM Groups"_s);
    q->open();
    source.setDataSet(q);
    link.clear();
    delete q;
    QCOMPARE(source.dataSet(), nullptr);
    QCOMPARE(link.events.mid(0, 2), reset);
    QCOMPARE(link.counts.mid(0, 2), (QList<int>{3, 0}));
    QVERIFY(!link.active());
}

void TestStore::updateRecordBeforePost()
{
    Session s(3);
    TDataSource source;
    source.setDataSet(&s.q);
    RecordingLink editor;
    editor.setDataSource(&source);
    QString pending;
    editor.onUpdateRecord = [&] {
        if (!pending.isEmpty())
            s.q.fieldByName(u"GroupName"_s)->setAsString(pending);
        pending.clear();
    };
    s.q.open();

    // The editor still holds typed text when post runs: it is stored.
    QVERIFY(source.edit());
    QCOMPARE(s.q.state(), dsEdit);
    pending = u"Typed in editor"_s;
    s.q.post();
    QCOMPARE(s.stored(u"GroupName"_s, 1), u"Typed in editor"_s);

    // Leaving the row asks as well, so the untouched-looking row is stored.
    s.q.edit();
    pending = u"Pending"_s;
    s.q.next();
    QCOMPARE(s.stored(u"GroupName"_s, 1), u"Pending"_s);
    QCOMPARE(s.q.recNo(), 1);

    // Without AutoEdit the source does not start editing.
    source.setAutoEdit(false);
    QVERIFY(!source.edit());
    QCOMPARE(s.q.state(), dsBrowse);
}

// ---- reference model ----

namespace {

// The list as the rules say it must be, kept by hand beside the real one.
struct ListModel
{
    struct Row { qint64 id; QString name; };
    QList<Row> rows;
    QMap<qint64, QString> stored; // what the database must hold
    qint64 nextId = 1;
    int cur = -1;
    bool bof = true, eof = true;
    TDataSetState state = dsBrowse;
    bool nameSet = false;
    QString buffer;

    int count() const { return int(rows.size()) + (state == dsInsert ? 1 : 0); }

    // After a post, cancel or delete: the row at pos, else the last one;
    // both flags tell whether any row is left.
    void settle(int pos)
    {
        const int n = int(rows.size());
        cur = n == 0 ? -1 : qBound(0, pos, n - 1);
        bof = eof = n == 0;
    }
    void begin(TDataSetState s, const QString &name)
    {
        state = s;
        nameSet = false;
        buffer = name;
    }
    // Returns false where the store must refuse.
    bool post()
    {
        if (state == dsEdit) {
            if (nameSet) {
                if (buffer.isEmpty())
                    return false;
                rows[cur].name = buffer;
                stored[rows[cur].id] = buffer;
            }
        } else if (state == dsInsert) {
            if (!nameSet || buffer.isEmpty()) {
                // A server's key generator does not take back the number
                // that the refused row drew.
                if (onPostgres())
                    ++nextId;
                return false;
            }
            rows.insert(cur, {nextId, buffer});
            stored[nextId++] = buffer;
        } else {
            return true;
        }
        state = dsBrowse;
        settle(cur);
        return true;
    }
    void cancel()
    {
        if (state == dsBrowse)
            return;
        state = dsBrowse;
        settle(cur);
    }
    bool leaveRow()
    {
        if (state == dsBrowse)
            return true;
        if (nameSet)
            return post();
        cancel();
        return true;
    }
    bool first()
    {
        if (!leaveRow())
            return false;
        cur = rows.isEmpty() ? -1 : 0;
        bof = true;
        eof = rows.isEmpty();
        return true;
    }
    bool last()
    {
        if (!leaveRow())
            return false;
        cur = int(rows.size()) - 1;
        bof = rows.isEmpty();
        eof = true;
        return true;
    }
    bool moveBy(int d)
    {
        if (!leaveRow())
            return false;
        if (d == 0 || (d > 0 && eof) || (d < 0 && bof))
            return true;
        const int n = int(rows.size());
        bof = eof = false;
        int target = cur + d;
        if (target > n - 1) {
            target = n - 1;
            eof = true;
        } else if (target < 0) {
            target = 0;
            bof = true;
        }
        cur = target;
        if (n == 0) {
            cur = -1;
            bof = eof = true;
        }
        return true;
    }
    bool insert()
    {
        if (!leaveRow())
            return false;
        cur = qMax(cur, 0);
        begin(dsInsert, QString());
        return true;
    }
    bool append()
    {
        if (!leaveRow())
            return false;
        cur = int(rows.size());
        bof = false;
        eof = true;
        begin(dsInsert, QString());
        return true;
    }
    bool edit()
    {
        if (state != dsBrowse)
            return true;
        if (rows.isEmpty())
            return insert();
        begin(dsEdit, rows[cur].name);
        return true;
    }
    bool set(const QString &name)
    {
        if (state == dsBrowse)
            return false;
        buffer = name;
        nameSet = true;
        return true;
    }
    bool remove()
    {
        if (state == dsInsert) {
            cancel();
            return true;
        }
        if (rows.isEmpty())
            return false;
        stored.remove(rows[cur].id);
        rows.removeAt(cur);
        state = dsBrowse;
        settle(cur);
        return true;
    }

    // Key and name the list must show at pos.
    QVariant idAt(int pos) const
    {
        if (state == dsInsert && pos == cur)
            return QVariant();
        return rows[state == dsInsert && pos > cur ? pos - 1 : pos].id;
    }
    QVariant nameAt(int pos) const
    {
        if (state != dsBrowse && pos == cur)
            return nameSet || state == dsEdit ? QVariant(buffer) : QVariant();
        return rows[state == dsInsert && pos > cur ? pos - 1 : pos].name;
    }
};

} // namespace

void TestStore::randomOperationsMatchModel()
{
    enum Op { First, Last, Next, Prior, MoveBy, Insert, Append, Edit, Set, SetEmpty, Post, Cancel, Delete };
    static const char *const opNames[] = {"first", "last", "next", "prior", "moveBy", "insert", "append",
                                          "edit", "set", "setEmpty", "post", "cancel", "delete"};
    // Weights: mostly moving and changing, a few refusals.
    const QList<QPair<Op, int>> weights = {
        {First, 5}, {Last, 5}, {Next, 14}, {Prior, 12}, {MoveBy, 10}, {Insert, 6}, {Append, 6},
        {Edit, 10}, {Set, 15}, {SetEmpty, 2}, {Post, 8}, {Cancel, 5}, {Delete, 10},
    };
    int totalWeight = 0;
    for (const auto &w : weights)
        totalWeight += w.second;

    // What the walk went through, so that a change of weights or seed cannot
    // quietly leave the interesting paths out.
    int stores = 0, deletions = 0, refusals = 0, emptied = 0, eofByStep = 0;

    QRandomGenerator rng(20240917);
    const int sequences = 200;
    const int steps = 40;
    for (int seq = 0; seq < sequences; ++seq) {
        // Mostly a table of twenty rows; every fourth walk starts nearly
        // empty so that emptying and refilling the list come up.
        const int initialRows = seq % 4 == 3 ? seq % 3 : 20;
        Session s(initialRows);
        s.q.open();
        // Thousands of small writes: no need to wait for the disk on each.
        s.conn.run([&] { QSqlQuery(u"PRAGMA synchronous = OFF"_s, s.conn.database()); }, TADOConnection::Work::Write);
        ListModel m;
        for (int i = 0; i < initialRows; ++i) {
            const qint64 id = i + 1;
            m.rows.append({id, s.q.rowValue(i, 1).toString()});
            m.stored.insert(id, m.rows.last().name);
        }
        m.nextId = initialRows + 1;
        m.settle(0);
        m.bof = true;

        QString history;
        for (int step = 0; step < steps; ++step) {
            int pick = int(rng.bounded(totalWeight));
            Op op = First;
            for (const auto &w : weights) {
                if (pick < w.second) {
                    op = w.first;
                    break;
                }
                pick -= w.second;
            }
            const int distance = int(rng.bounded(15)) - 7;
            const QString name = (step % 5 == 0 ? u"组 %1-%2"_s : u"n%1-%2"_s).arg(seq).arg(step);
            history += QString::fromLatin1(opNames[op]);
            if (op == MoveBy)
                history += u'(' + QString::number(distance) + u')';
            history += u' ';

            bool allowed = true;
            Raised r;
            switch (op) {
            case First: allowed = m.first(); r = raisedBy([&] { s.q.first(); }); break;
            case Last: allowed = m.last(); r = raisedBy([&] { s.q.last(); }); break;
            case Next: allowed = m.moveBy(1); r = raisedBy([&] { s.q.next(); }); break;
            case Prior: allowed = m.moveBy(-1); r = raisedBy([&] { s.q.prior(); }); break;
            case MoveBy: allowed = m.moveBy(distance); r = raisedBy([&] { s.q.moveBy(distance); }); break;
            case Insert: allowed = m.insert(); r = raisedBy([&] { s.q.insert(); }); break;
            case Append: allowed = m.append(); r = raisedBy([&] { s.q.append(); }); break;
            case Edit: allowed = m.edit(); r = raisedBy([&] { s.q.edit(); }); break;
            case Set: allowed = m.set(name); r = raisedBy([&] { s.set(u"GroupName"_s, name); }); break;
            case SetEmpty: allowed = m.set(QString(u""_s)); r = raisedBy([&] { s.set(u"GroupName"_s, QString(u""_s)); }); break;
            case Post: allowed = m.post(); r = raisedBy([&] { s.q.post(); }); break;
            case Cancel: m.cancel(); r = raisedBy([&] { s.q.cancel(); }); break;
            case Delete: allowed = m.remove(); r = raisedBy([&] { s.q.deleteRecord(); }); break;
            }

            QString wrong;
            if (r.raised == allowed)
                wrong += u"raised %1 (%2); "_s.arg(r.raised).arg(r.message);
            if (s.q.recNo() != m.cur)
                wrong += u"recNo %1 expected %2; "_s.arg(s.q.recNo()).arg(m.cur);
            if (s.q.bof() != m.bof || s.q.eof() != m.eof)
                wrong += u"bof/eof %1/%2 expected %3/%4; "_s.arg(s.q.bof()).arg(s.q.eof()).arg(m.bof).arg(m.eof);
            if (s.q.state() != m.state)
                wrong += u"state %1 expected %2; "_s.arg(s.q.state()).arg(m.state);
            if (s.q.recordCount() != m.count())
                wrong += u"count %1 expected %2; "_s.arg(s.q.recordCount()).arg(m.count());
            for (int pos = 0; wrong.isEmpty() && pos < m.count(); ++pos) {
                const QVariant id = s.q.rowValue(pos, 0);
                const QVariant shown = s.q.rowValue(pos, 1);
                if (id.isNull() != m.idAt(pos).isNull() || id.toLongLong() != m.idAt(pos).toLongLong()
                    || shown.isNull() != m.nameAt(pos).isNull() || shown.toString() != m.nameAt(pos).toString())
                    wrong += u"row %1 is %2 '%3', expected %4 '%5'; "_s.arg(pos).arg(id.toString(), shown.toString(),
                                                                             m.idAt(pos).toString(), m.nameAt(pos).toString());
            }
            if (wrong.isEmpty() && m.cur >= 0 && s.q.fieldByName(u"GroupName"_s)->value() != s.q.rowValue(m.cur, 1))
                wrong += u"current field value differs from its row; "_s;
            if (wrong.isEmpty() && (op == Post || op == Delete || !allowed || step == steps - 1 || m.state == dsBrowse)) {
                QStringList expected;
                for (auto it = m.stored.cbegin(); it != m.stored.cend(); ++it)
                    expected.append(QString::number(it.key()) + u'|' + it.value());
                const QStringList actual = s.db.column(u"SELECT ID || '|' || GroupName FROM Groups ORDER BY ID"_s);
                if (actual != expected)
                    wrong += u"database holds [%1], expected [%2]; "_s.arg(actual.join(u", "_s), expected.join(u", "_s));
            }
            QVERIFY2(wrong.isEmpty(), qPrintable(u"sequence %1: %2\n  -> %3"_s.arg(seq).arg(history, wrong)));

            if (!allowed)
                ++refusals;
            else if (op == Post && m.state == dsBrowse)
                ++stores;
            else if (op == Delete && m.state == dsBrowse)
                ++deletions;
            if (allowed && m.rows.isEmpty() && m.state == dsBrowse)
                ++emptied;
            if (allowed && op == Next && m.eof)
                ++eofByStep;
        }
    }
    qInfo("model walk: %d posts, %d deletes, %d refusals, %d steps on an empty list, %d steps onto eof",
          stores, deletions, refusals, emptied, eofByStep);
    QVERIFY(stores > 300);
    QVERIFY(deletions > 300);
    QVERIFY(refusals > 50);
    QVERIFY(emptied > 0);
    QVERIFY(eofByStep > 50);
}

// Every storage class, NULLs and odd text are read as the file holds them,
// and a column without a declared type takes the type of its values.
void TestStore::fileReadsEveryStorageClass()
{
    SQLITE_ONLY("a file's storage classes (serverReadsAsFile compares a server with a file)");
    Session s(3, u"SELECT g.*, typeof(Remark) AS Kind, x'00ff10' AS Raw, 2.5 * ID AS Half FROM Groups g"_s);
    s.db.exec(u"UPDATE Groups SET Remark = '多语言 \u202E 😀', UserID = NULL WHERE ID = 2; "
              u"UPDATE Groups SET CreateTime = '2024-02-29 23:59:59.123' WHERE ID = 3"_s);
    s.q.open();
    QCOMPARE(s.q.readOnlyReason(), QString());
    QCOMPARE(s.value(u"Raw"_s).toByteArray(), QByteArray("\x00\xff\x10", 3));
    QCOMPARE(s.q.fieldByName(u"Raw"_s)->dataType(), ftBlob);
    QCOMPARE(s.q.fieldByName(u"Half"_s)->dataType(), ftFloat);
    QCOMPARE(s.q.fieldByName(u"ID"_s)->dataType(), ftAutoInc);
    QCOMPARE(s.value(u"Half"_s), QVariant(2.5));
    s.q.next();
    QCOMPARE(s.value(u"Remark"_s), QVariant(u"多语言 \u202E 😀"_s));
    QVERIFY(s.value(u"UserID"_s).isNull());
    QCOMPARE(s.value(u"Kind"_s), QVariant(u"text"_s));
    s.q.next();
    QCOMPARE(s.value(u"CreateTime"_s), QVariant(u"2024-02-29 23:59:59.123"_s));
}

// ---- promises under faults ----

// Another process holds the file past our wait on every write path: a
// clear error, what was typed kept, nothing stored; the retry stores it
// once. A reader blocks a commit only in the rollback journal.
void TestStore::writeFailuresKeepTypedValues_data()
{
    QTest::addColumn<WritePath>("path");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("refused");
    for (const WritePath path : {WritePath::Post, WritePath::Insert, WritePath::Close, WritePath::Add,
                                 WritePath::AddReturning, WritePath::Delete}) {
        QTest::addRow("%s, reader", nameOf(path)) << path << u"reader"_s << u"delete"_s << true;
        QTest::addRow("%s, writer", nameOf(path)) << path << u"writer"_s << u"delete"_s << true;
    }
    QTest::newRow("post, reader, wal") << WritePath::Post << u"reader"_s << u"wal"_s << false;
    QTest::newRow("post, writer, wal") << WritePath::Post << u"writer"_s << u"wal"_s << true;
}

// Another process reading or writing the file while we store: the write is
// refused in the database's words (it does not wait here: the wait is
// lockWaitFollowsCommandTimeout's), what was typed stays, the file stays
// sound, and the same action once the file is free stores it once.
void TestStore::writeFailuresKeepTypedValues()
{
    SQLITE_ONLY("file locks and journals");
    QFETCH(WritePath, path);
    QFETCH(QString, holder);
    QFETCH(QString, journal);
    QFETCH(bool, refused);

    Session s(5);
    if (journal == "wal"_L1)
        s.db.exec(u"PRAGMA journal_mode = WAL"_s);
    s.conn.setCommandTimeout(0);
    s.q.open();
    WriteCase w(path, s.q, [&](const QString &sql) { return s.db.scalar(sql); }, u"typed while locked"_s);
    w.type();

    s.db.exec(holder == "reader"_L1 ? u"BEGIN; SELECT count(*) FROM Groups"_s : u"BEGIN IMMEDIATE"_s);
    const Raised r = raisedBy([&] { w.write(); });
    s.db.exec(u"COMMIT"_s);
    if (!refused) {
        QVERIFY2(!r.raised, qPrintable(r.message));
        w.verifyStored();
        return;
    }
    QVERIFY2(r.raised, "a write that was not stored must say so");
    QCOMPARE(r.message, u"database is locked"_s);
    w.verifyKept();
    QCOMPARE(s.db.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);

    w.write();
    w.verifyStored();
}

// A statement on the connection waits for a row being changed in a list:
// the row is stored first, and a refused row stops the statement.
void TestStore::pendingRowStoredBeforeStatement()
{
    Session s(3);
    s.q.open();
    TADOQuery cmd;
    cmd.setObjectName(u"commQR"_s);
    cmd.setConnection(&s.conn);
    cmd.SQL().add(u"INSERT INTO Groups(GroupName) VALUES(:GroupName)"_s);
    cmd.parameters().append({u"GroupName"_s, u"New group"_s});

    s.q.edit();
    s.set(u"GroupName"_s, QString(u""_s)); // the table refuses an empty name
    const Raised r = raisedBy([&] { cmd.execSQL(); });
    QVERIFY(r.raised);
    QVERIFY2(r.message.contains(TestDb::refusal(u"check"_s)), qPrintable(r.message));
    QCOMPARE(s.db.count(u"WHERE GroupName = 'New group'"_s), 0);
    QCOMPARE(s.q.state(), dsEdit);

    s.set(u"GroupName"_s, u"Renamed"_s);
    QCOMPARE(cmd.execSQL(), 1);
    QCOMPARE(s.stored(u"GroupName"_s, 1), u"Renamed"_s);
    QCOMPARE(s.db.count(u"WHERE GroupName = 'New group'"_s), 1);
    QCOMPARE(s.q.state(), dsBrowse);

    // An untouched new row is dropped, never stored.
    s.q.append();
    QCOMPARE(cmd.execSQL(), 1);
    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.db.count(), 5);
}

// The database's own words reach the caller as it gave them: a space at
// the end and line breaks stay, nothing is trimmed or joined. Through a
// statement, through posting a row, and on a server without libpq's
// severity label, context and final line break.
void TestStore::providerTextKeptAsIs()
{
    Session s(2);
    QString checked;
    if (onPostgres()) {
        s.db.exec(uR"(CREATE TABLE Checked (x text, CONSTRAINT "ends in a space " CHECK (x <> 'bad'));
CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF NEW."Remark" = 'two' THEN RAISE EXCEPTION E'two\nlines '; END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON "Groups" FOR EACH ROW EXECUTE FUNCTION refuse();
CREATE FUNCTION keep() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF OLD."Remark" = 'keep' THEN RAISE EXCEPTION E'kept\nhere '; END IF;
    RETURN OLD;
END $$;
CREATE TRIGGER keep BEFORE DELETE ON "Groups" FOR EACH ROW EXECUTE FUNCTION keep())"_s);
        checked = uR"(new row for relation "checked" violates check constraint "ends in a space " Failing row contains (bad).)"_s;
    } else {
        s.db.exec(uR"(CREATE TABLE Checked (x, CONSTRAINT "ends in a space " CHECK (x <> 'bad'));
CREATE TRIGGER refuse BEFORE UPDATE ON Groups WHEN NEW.Remark = 'two' BEGIN SELECT RAISE(ABORT, 'two
lines '); END;
CREATE TRIGGER refuse_insert BEFORE INSERT ON Groups WHEN NEW.Remark = 'two' BEGIN SELECT RAISE(ABORT, 'two
lines '); END;
CREATE TRIGGER keep BEFORE DELETE ON Groups WHEN OLD.Remark = 'keep' BEGIN SELECT RAISE(ABORT, 'kept
here '); END)"_s);
        checked = u"CHECK constraint failed: ends in a space "_s;
    }
    TADOQuery cmd;
    cmd.setObjectName(u"commQR"_s);
    cmd.setConnection(&s.conn);
    const auto statement = [&](const QString &sql) {
        cmd.SQL().clear();
        cmd.SQL().add(sql);
        return raisedBy([&] { cmd.execSQL(); });
    };

    Raised r = statement(u"INSERT INTO Checked VALUES ('bad')"_s);
    QCOMPARE(r.className, u"EProviderError"_s);
    QCOMPARE(r.message, checked);
    r = statement(u"INSERT INTO Groups (GroupName, Remark) VALUES ('x', 'two')"_s);
    QCOMPARE(r.message, u"two\nlines "_s);
    r = statement(u"UPDATE Groups SET Remark = 'two'"_s);
    QCOMPARE(r.message, u"two\nlines "_s);
    QCOMPARE(s.db.count(u"WHERE Remark = 'two'"_s), 0);

    // A row's change refused, posted or inserted or deleted: the database's
    // words alone; the row stays as it was, with what was typed.
    s.db.exec(u"UPDATE Groups SET Remark = 'keep' WHERE ID = 2"_s);
    s.q.open();
    for (const auto state : {dsEdit, dsInsert}) {
        state == dsEdit ? s.q.edit() : s.q.append();
        s.set(u"GroupName"_s, u"typed"_s);
        s.set(u"Remark"_s, u"two"_s);
        r = raisedBy([&] { s.q.post(); });
        QCOMPARE(r.message, u"two\nlines "_s);
        QCOMPARE(s.q.state(), state);
        QCOMPARE(s.value(u"GroupName"_s).toString(), u"typed"_s);
        s.q.cancel();
    }
    s.q.last();
    QCOMPARE(s.value(u"Remark"_s).toString(), u"keep"_s);
    r = raisedBy([&] { s.q.deleteRecord(); });
    QCOMPARE(r.message, u"kept\nhere "_s);
    QCOMPARE(s.q.state(), dsBrowse);
    QCOMPARE(s.value(u"ID"_s).toInt(), 2);
    QCOMPARE(s.db.count(), 2);
}

// Another process moves a new file into place, or removes the file: the
// next statement works on what the path names now.
void TestStore::replacedFileIsReopened()
{
    SQLITE_ONLY("files replaced on disk");
    Session s(3);
    s.q.open();
    TADOQuery cmd;
    cmd.setConnection(&s.conn);
    cmd.SQL().add(u"INSERT INTO Groups(GroupName) VALUES('after the move')"_s);

    const QString fresh = s.db.dir.filePath(u"Fresh.mdb"_s);
    Engine::create(QStringLiteral("SQLite"))->createSample(fresh, QString(), 7);
    QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(s.db.path).constData()) == 0);
    QCOMPARE(cmd.execSQL(), 1);
    s.db.reopen();
    QCOMPARE(s.db.count(), 8);
    QCOMPARE(s.q.recordCount(), 3); // the list shows what it read until read again
    s.q.close();
    s.q.open();
    QCOMPARE(s.q.recordCount(), 8);

    QVERIFY(QFile::remove(s.db.path));
    const Raised r = raisedBy([&] { cmd.execSQL(); });
    QVERIFY2(r.message.contains(u"unable to open database file"_s), qPrintable(r.message));
    QVERIFY(!QFile::exists(s.db.path)); // and nothing was made in its place
    // A change to a row says the same, and keeps what was typed.
    s.q.edit();
    s.set(u"Remark"_s, u"typed"_s);
    const Raised post = raisedBy([&] { s.q.post(); });
    QCOMPARE(post.message, r.message);
    QCOMPARE(s.q.state(), dsEdit);
    QCOMPARE(s.value(u"Remark"_s).toString(), u"typed"_s);
    s.q.cancel();
    QVERIFY(!QFile::exists(s.db.path));
    Engine::create(QStringLiteral("SQLite"))->createSample(s.db.path, QString(), 2);
    QCOMPARE(cmd.execSQL(), 1);
    s.q.close();
    s.q.open();
    QCOMPARE(s.q.recordCount(), 3);
}

// A change that waits for another session's lock ends when the user stops
// waiting, long before the lock timeout: nothing is stored, the typed row
// stays, and once the lock is gone the same row is stored. A command that
// does not wait never hears of the waiter's stop.
void TestStore::stoppingEndsALockWait()
{
    Session s(3);
    s.conn.setCommandTimeout(60);
    s.q.open();
    s.q.edit();
    s.set(u"Remark"_s, u"first"_s);
    qint64 stoppedAfter = -1;
    CommandWait::setWaiter([&](CommandJob &p) {
        if (!p.waitFor(300)) {
            stoppedAfter = p.elapsed();
            p.stop();
        }
    });
    const auto noWaiter = qScopeGuard([] { CommandWait::setWaiter({}); });
    s.q.post();
    QCOMPARE(stoppedAfter, -1);
    QCOMPARE(s.stored(u"Remark"_s, 1), u"first"_s);

    s.q.edit();
    s.set(u"Remark"_s, u"waited"_s);
    s.db.exec(onPostgres() ? u"BEGIN; LOCK TABLE Groups IN EXCLUSIVE MODE"_s : u"BEGIN EXCLUSIVE"_s);
    QElapsedTimer clock;
    clock.start();
    const Raised r = raisedBy([&] { s.q.post(); });
    const qint64 took = clock.elapsed();
    s.db.exec(u"ROLLBACK"_s);
    QVERIFY(stoppedAfter >= 300);
    QVERIFY(r.database);
    // Stopped, not timed out: what the stop left, then the database's words
    // for a stop.
    const QString said = onPostgres() ? u"canceling statement due to user request"_s : u"interrupted"_s;
    QVERIFY2(r.message.startsWith(TADOConnection::stoppedText(TADOConnection::Work::Write) + u'\n'),
             qPrintable(r.message));
    QVERIFY2(r.message.contains(said), qPrintable(r.message));
    QVERIFY2(took < 30000, qPrintable(u"the wait went on for %1 ms after the stop"_s.arg(took - stoppedAfter)));
    QCOMPARE(s.q.state(), dsEdit);
    QCOMPARE(s.value(u"Remark"_s).toString(), u"waited"_s);
    QCOMPARE(s.stored(u"Remark"_s, 1), u"first"_s);

    s.q.post();
    QCOMPARE(s.stored(u"Remark"_s, 1), u"waited"_s);
    QCOMPARE(s.db.count(), 3);

    // A deletion stopped leaves the row, and says so.
    s.db.exec(onPostgres() ? u"BEGIN; LOCK TABLE Groups IN EXCLUSIVE MODE"_s : u"BEGIN EXCLUSIVE"_s);
    const Raised d = raisedBy([&] { s.q.deleteRecord(); });
    s.db.exec(u"ROLLBACK"_s);
    QVERIFY2(d.message.startsWith(TADOConnection::stoppedText(TADOConnection::Work::Delete) + u'\n'),
             qPrintable(d.message));
    QVERIFY2(d.message.contains(said), qPrintable(d.message));
    QCOMPARE(s.db.count(), 3);
    QCOMPARE(s.q.recordCount(), 3);
}

// A stop asked as a short statement ends reaches that statement or
// nothing: never the statement that follows, even when the cancel request
// travels slower than the statement ends. The stops are asked from 85% to
// 110% of the statement's usual length, so that both come up.
void TestStore::stopNeverCancelsTheNextCommand()
{
    Session s(1);
    TADOQuery cmd;
    cmd.setConnection(&s.conn);
    const QString shortOne = onPostgres()
        ? u"SELECT pg_sleep(0.05)"_s
        : u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) SELECT count(*) FROM c"_s;
    const QString next = onPostgres() ? u"SELECT pg_sleep(0.1)"_s : shortOne;
    QRandomGenerator rng(25);
    int stopDelay = 0, stopped = 0, sent = 0, tooLate = 0;
    bool requested = false, toldTooLate = false;
    CommandWait::setWaiter([&](CommandJob &job) {
        if (stopDelay > 0 && !job.waitFor(stopDelay)) {
            job.stop();
            requested = job.stopRequested();
            ++sent;
        }
    });
    QObject::connect(&s.conn, &TADOConnection::warned, [&](TADOConnection::Warning kind, const QString &) {
        if (kind == TADOConnection::Warning::DoneBeforeStop)
            toldTooLate = true;
    });
    const auto noWaiter = qScopeGuard([] { CommandWait::setWaiter({}); });
    const auto run = [&](const QString &sql) {
        cmd.SQL().clear();
        cmd.SQL().add(sql);
        return raisedBy([&] { cmd.execSQL(); });
    };
    // How long the short statement takes here: stops are asked near its end.
    QList<qint64> took;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!run(shortOne).raised);
        took.append(clock.elapsed());
    }
    std::sort(took.begin(), took.end());
    const qint64 length = std::max<qint64>(took[3], 5);
    const int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        stopDelay = int(length * (85 + rng.bounded(25)) / 100);
        requested = toldTooLate = false;
        const Raised first = run(shortOne);
        if (first.raised) {
            ++stopped;
            QVERIFY2(first.message.startsWith(TADOConnection::stoppedText(TADOConnection::Work::Write)),
                     qPrintable(first.message));
            QVERIFY2(first.message.contains(onPostgres() ? u"canceling statement due to user request"_s
                                                               : u"interrupted"_s),
                     qPrintable(first.message));
        }
        // A stop that reached the work is told: failed, or carried out too
        // late to be stopped; one that came after the work ended, not at all.
        QCOMPARE(first.raised || toldTooLate, requested);
        QVERIFY(!(first.raised && toldTooLate));
        tooLate += toldTooLate;
        stopDelay = 0;
        const Raised second = run(next);
        QVERIFY2(!second.raised, qPrintable(u"round %1: %2"_s.arg(round).arg(second.message)));
    }
    qInfo("%d of %d short statements of %lld ms were stopped, %d told as carried out first (%d stops sent)", stopped,
          rounds, length, tooLate, sent);
    // Both ways came up: the race was run.
    QVERIFY(sent > 0);
}

// A read makes progress the waiter can see (the rows read so far), and a
// read stopped halfway leaves the list as a failed opening does: closed
// and empty, with the database's words for a stop.
void TestStore::stoppedReadLeavesTheListClosed()
{
    // Rows that come slowly, a few at a time, for many seconds.
    const QString slowRows = onPostgres()
        ? u"SELECT g AS id FROM generate_series(1, 100000) g WHERE pg_sleep(0.0005)::text = ''"_s
        : u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
          "SELECT x AS id FROM c WHERE x % 1000 = 0"_s;
    Session s(2, slowRows);
    qint64 seenRows = 0, stoppedAt = -1;
    CommandWait::setWaiter([&](CommandJob &job) {
        while (!job.waitFor(20) && job.elapsed() < 20000) {
            if (job.rowsRead() >= 50) {
                seenRows = job.rowsRead();
                stoppedAt = job.elapsed();
                job.stop();
                break;
            }
        }
    });
    const auto noWaiter = qScopeGuard([] { CommandWait::setWaiter({}); });
    QElapsedTimer clock;
    clock.start();
    const Raised r = raisedBy([&] { s.q.open(); });
    const qint64 took = clock.elapsed();
    QVERIFY2(seenRows >= 50, "the read showed no progress");
    QVERIFY(r.raised);
    QVERIFY2(r.message.startsWith(TADOConnection::stoppedText(TADOConnection::Work::Read) + u'\n'),
             qPrintable(r.message));
    QVERIFY2(r.message.contains(onPostgres() ? u"canceling statement due to user request"_s : u"interrupted"_s),
             qPrintable(r.message));
    QVERIFY2(took < stoppedAt + 3000, qPrintable(u"the read went on for %1 ms after the stop"_s.arg(took - stoppedAt)));
    QVERIFY(!s.q.active());
    QCOMPARE(s.q.recordCount(), 0);

    // The connection reads on.
    CommandWait::setWaiter({});
    s.q.SQL().clear();
    s.q.SQL().add(TestDb::listSql());
    s.q.open();
    QCOMPARE(s.q.recordCount(), 2);
}

// Files that are not a database of ours: a clear error, no crash, and the
// file exactly as it was.
void TestStore::badFilesStayUntouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("openText");  // from opening the connection; empty: it opens
    QTest::addColumn<QString>("queryText"); // from opening the list
    QByteArray jet(4096, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    QByteArray ace(4096, '\0');
    ace.replace(4, 15, "Standard ACE DB");
    QByteArray random(8192, '\0');
    QRandomGenerator rng(7);
    for (char &c : random)
        c = char(rng.bounded(256));
    const QString notDb = u"file is not a database"_s;
    QTest::newRow("zero bytes") << QByteArray() << QString() << u"no such table: groups"_s;
    QTest::newRow("random bytes") << random << notDb << notDb;
    QTest::newRow("text") << QByteArray("GroupName,Remark\nA,B\n").repeated(100) << notDb << notDb;
    QTest::newRow("jet") << jet << u"Access database (\"Standard Jet DB\")"_s << u"groups-initdb --from"_s;
    QTest::newRow("ace") << ace << u"Access database (\"Standard ACE DB\")"_s << u"groups-initdb --from"_s;
    QTest::newRow("truncated") << QByteArray("truncate") << u"malformed"_s << u"malformed"_s;
    QTest::newRow("damaged page") << QByteArray("damage") << QString() << u"malformed"_s;
    QTest::newRow("odd columns") << QByteArray("odd") << QString() << QString();
}

void TestStore::badFilesStayUntouched()
{
    SQLITE_ONLY("damaged files");
    QFETCH(QByteArray, content);
    QFETCH(QString, openText);
    QFETCH(QString, queryText);

    TestDb db(2000);
    QByteArray bytes;
    {
        QFile f(db.path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    if (content == "truncate") {
        bytes.truncate(bytes.size() / 2);
    } else if (content == "damage") {
        // Scribble over the head of a page in the middle of the table.
        const qsizetype page = (bytes.size() / 4096 / 2) * 4096;
        for (int i = 0; i < 512; ++i)
            bytes[page + i] = char(0x5a);
    } else if (content == "odd") {
        db.exec(u"DROP TABLE Groups; CREATE TABLE Groups (Name TEXT, Extra BLOB); "
                u"INSERT INTO Groups VALUES ('a', x'00ff')"_s);
        QFile f(db.path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    } else {
        bytes = content;
    }
    {
        QFile f(db.path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    TADOConnection conn;
    conn.setConnectionString(db.connectionString());
    TADOQuery q;
    q.setObjectName(u"ListQR"_s);
    q.setConnection(&conn);
    q.SQL().add(u"select * from groups"_s);
    const Raised atConnect = raisedBy([&] { conn.open(); });
    QVERIFY2(atConnect.raised == !openText.isEmpty(), qPrintable(atConnect.message));
    if (atConnect.raised)
        QVERIFY2(atConnect.message.contains(openText), qPrintable(atConnect.message));
    const Raised atQuery = raisedBy([&] {
        q.open();
        while (!q.eof())
            q.next();
    });
    QCOMPARE(atQuery.raised, !queryText.isEmpty());
    if (atQuery.raised) {
        QVERIFY2(atQuery.message.contains(queryText), qPrintable(atQuery.message));
        QVERIFY(atQuery.database);
    } else {
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldCount(), 2);
    }
    q.close();
    conn.close();
    QFile f(db.path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY2(f.readAll() == bytes, "opening changed the file");
    QCOMPARE(QDir(db.dir.path()).entryList(QDir::Files), QStringList{u"Member.mdb"_s});
}

// A file this user may read but not write: the list shows, every write is
// refused with the database's words, what was typed stays, the file stays
// as it was. Root may write anything, so as root the checks run again in a
// child process as an unprivileged user.
void TestStore::readOnlyForThisUser()
{
    SQLITE_ONLY("file modes");
    const QString given = qEnvironmentVariable("GROUPS_READONLY_DATABASE");
    if (given.isEmpty() && TestSystem::mayWriteAnything()) {
        TestDb db(3);
        QVERIFY(QFile::setPermissions(db.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(db.path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QFile f(db.path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // A copy of this program beside the file: the build folder may be
        // closed to other users.
        const QString self = db.dir.filePath(u"tst_store"_s);
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), self));
        QVERIFY(QFile::setPermissions(self, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"GROUPS_READONLY_DATABASE"_s, db.path);
        env.insert(u"HOME"_s, u"/tmp"_s);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(u"/tmp"_s);
        child.start(u"runuser"_s, {u"-u"_s, u"nobody"_s, u"--"_s, self,
                                   u"readOnlyForThisUser:sqlite"_s});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestStore::readOnlyForThisUser(sqlite)"), output.constData());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll() == before, "the file was changed");
        return;
    }
    std::optional<TestDb> own;
    QString path = given;
    if (path.isEmpty()) {
        own.emplace(3);
        path = own->path;
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther));
    }
    TADOConnection conn;
    conn.setConnectionString(SqliteTestBackend::connectionStringFor(path));
    TADOQuery q;
    q.setObjectName(u"ListQR"_s);
    q.setConnection(&conn);
    q.SQL().add(u"SELECT * FROM Groups"_s);
    q.open();
    QCOMPARE(q.recordCount(), 3);
    const QString readonly = u"attempt to write a readonly database"_s;

    q.edit();
    q.fieldByName(u"Remark"_s)->setValue(u"typed"_s);
    Raised r = raisedBy([&] { q.post(); });
    QVERIFY2(r.message.contains(readonly), qPrintable(r.message));
    QCOMPARE(q.state(), dsEdit);
    QCOMPARE(q.fieldByName(u"Remark"_s)->value().toString(), u"typed"_s);
    q.cancel();

    TADOQuery cmd;
    cmd.setConnection(&conn);
    cmd.SQL().add(u"INSERT INTO Groups(GroupName) VALUES('x')"_s);
    r = raisedBy([&] { cmd.execSQL(); });
    QVERIFY2(r.message.contains(readonly), qPrintable(r.message));
    r = raisedBy([&] { q.deleteRecord(); });
    QVERIFY2(r.message.contains(readonly), qPrintable(r.message));
    QCOMPARE(q.recordCount(), 3);
}

// What users type reaches the table exactly, through a statement's
// parameter and through each text column of a list; or it is refused with
// the database's words and nothing is stored.
void TestStore::inputRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QString megabyte;
    megabyte.reserve(1 << 20);
    for (int i = 0; megabyte.size() < (1 << 20); ++i)
        megabyte += QString::number(i % 10);
    QTest::newRow("1 MB") << megabyte;
    QTest::newRow("control characters") << u"a\tb\nc\rd\x01\x1f\x7f e"_s;
    QTest::newRow("NUL inside") << QString(u"before\0after"_s);
    QTest::newRow("right to left") << u"مجموعة \u202Eabc\u202C עברית"_s;
    QTest::newRow("emoji") << u"团队 👩‍👩‍👧 🚀 \U0001F600"_s;
    QTest::newRow("SQL fragments") << u"x'); DROP TABLE Groups; -- %s :GroupName ? \" ` \\"_s;
    QTest::newRow("spaces around") << u"  padded  "_s;
}

void TestStore::inputRoundTrip()
{
    QFETCH(QString, text);
    Session s(1);
    TADOQuery cmd;
    cmd.setConnection(&s.conn);
    cmd.SQL().add(u"INSERT INTO Groups(GroupName) VALUES(:GroupName)"_s);
    cmd.parameters().append({u"GroupName"_s, text});
    if (onPostgres() && text.contains(QChar(0))) {
        // A server's text cannot hold NUL: refused, nothing stored, what
        // was typed kept, never cut at the NUL.
        QVERIFY(raisedBy([&] { cmd.execSQL(); }).database);
        s.q.open();
        s.q.edit();
        s.set(u"Remark"_s, text);
        QVERIFY(raisedBy([&] { s.q.post(); }).database);
        QCOMPARE(s.q.state(), dsEdit);
        QCOMPARE(s.value(u"Remark"_s).toString(), text);
        QCOMPARE(s.db.count(), 1);
        QCOMPARE(s.db.scalar(u"SELECT count(*) FROM Groups WHERE Remark IS NOT NULL OR GroupName LIKE 'before%'"_s), u"0"_s);
        return;
    }
    QCOMPARE(cmd.execSQL(), 1);

    s.q.open();
    s.q.edit();
    s.set(u"Remark"_s, text);
    s.q.post();
    s.q.append();
    s.set(u"GroupName"_s, text);
    s.set(u"Remark"_s, text);
    s.q.post();

    // Read back by a fresh list, compared exactly.
    s.q.close();
    s.q.open();
    QCOMPARE(s.q.recordCount(), 3);
    QCOMPARE(s.value(u"Remark"_s).toString(), text);
    s.q.next();
    QCOMPARE(s.value(u"GroupName"_s).toString(), text);
    s.q.next();
    QCOMPARE(s.value(u"GroupName"_s).toString(), text);
    QCOMPARE(s.value(u"Remark"_s).toString(), text);
    const QString sameBytes = (onPostgres() ? u"octet_length(GroupName) = %1"_s
                                                  : u"typeof(GroupName) = 'text' AND length(CAST(GroupName AS BLOB)) = %1"_s)
                                  .arg(text.toUtf8().size());
    QCOMPARE(s.db.scalar(u"SELECT count(*) FROM Groups WHERE "_s + sameBytes), u"2"_s);
}

// ---- where errors come from ----

// The functions that the address of an error's raise site lies in, as the
// build's debugging information tells them (innermost first, with those
// it was inlined into), or why they cannot be told.
QStringList functionsAt(const void *address, QString *why)
{
    QString file;
    quintptr base = 0;
    if (!Modules::find(address, &file, &base)) {
        *why = u"the address lies in no module"_s;
        return {};
    }
    QProcess addr2line;
    addr2line.start(u"addr2line"_s,
                    {u"-f"_s, u"-i"_s, u"-C"_s, u"-e"_s, file, u"0x"_s + QString::number(quintptr(address) - base, 16)});
    if (!addr2line.waitForFinished(30000) || addr2line.exitCode() != 0) {
        *why = u"addr2line failed: "_s + QString::fromLocal8Bit(addr2line.readAllStandardError());
        return {};
    }
    // Function and place take a line each.
    QStringList functions;
    const QStringList lines = QString::fromLocal8Bit(addr2line.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); i += 2)
        functions.append(lines[i]);
    return functions;
}

// The last-chance report names the address at which an error was raised:
// it lies in the function that raised it, not in the error's factory or a
// helper that every error passes through.
void TestStore::errorsNameTheirRaiseSite_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("function");
    QTest::newRow("closed data set") << u"next on closed"_s << u"TDataSet::checkActive"_s;
    QTest::newRow("unknown field") << u"field"_s << u"TDataSet::fieldByName"_s;
    QTest::newRow("empty statement") << u"empty exec"_s << u"TADOQuery::openConnection"_s;
    QTest::newRow("database refuses the statement") << u"no table"_s << u"Engine::read"_s;
    QTest::newRow("row changed by another user") << u"conflict"_s << u"RowWriter::update"_s;
    QTest::newRow("deletion refused") << u"delete refused"_s << u"Statement::"_s;
}

void TestStore::errorsNameTheirRaiseSite()
{
    QFETCH(QString, action);
    QFETCH(QString, function);
    Session s(2);
    const void *address = nullptr;
    try {
        if (action == u"next on closed"_s) {
            s.q.next();
        } else if (action == u"field"_s) {
            s.q.open();
            s.q.fieldByName(u"NoSuchField"_s);
        } else if (action == u"empty exec"_s) {
            TADOQuery command;
            command.setConnection(&s.conn);
            command.execSQL();
        } else if (action == u"no table"_s) {
            s.q.SQL().clear();
            s.q.SQL().add(u"SELECT * FROM NoSuchTable"_s);
            s.q.open();
        } else if (action == u"conflict"_s) {
            s.q.open();
            s.q.edit();
            s.set(u"GroupName"_s, u"Mine"_s);
            s.db.exec(u"UPDATE Groups SET GroupName = 'Theirs' WHERE ID = 1"_s);
            s.q.post();
        } else if (action == u"delete refused"_s) {
            s.q.open();
            s.db.exec(u"CREATE TABLE Keep (GroupID INTEGER REFERENCES Groups (ID))"_s);
            s.db.exec(onPostgres() ? u"ALTER TABLE Keep ADD CHECK (GroupID IS NOT NULL)"_s
                                         : u"CREATE TRIGGER NoDelete BEFORE DELETE ON Groups "
                                           u"BEGIN SELECT RAISE(ABORT, 'kept'); END"_s);
            if (onPostgres())
                s.db.exec(u"INSERT INTO Keep VALUES (1)"_s);
            s.q.deleteRecord();
        }
    } catch (const Exception &e) {
        address = e.address();
    }
    QVERIFY2(address, "nothing was raised");
    QString why;
    const QStringList functions = functionsAt(address, &why);
    QVERIFY2(!functions.isEmpty(), qPrintable(why));
    const bool found = std::any_of(functions.begin(), functions.end(),
                                   [&](const QString &f) { return f.contains(function); });
    QVERIFY2(found, qPrintable(u"raised in %1, expected %2"_s.arg(functions.join(u" < "_s), function)));
    // The code itself belongs to the raising function: the error's
    // constructor or factory is at most inlined into it.
    QVERIFY2(!functions.last().contains(u"Error"_s), qPrintable(functions.join(u" < "_s)));
}

// ---- a PostgreSQL server ----

#define POSTGRES_ONLY() \
    do { \
        if (!onPostgres()) \
            QSKIP("a server's own behaviour"); \
    } while (false)

namespace {

// Runs SQL as the test server's superuser, outside any test's schema.
QString serverExec(const QString &sql)
{
    PGconn *c = PQconnectdb(PostgresTestBackend::serverConnInfo().toUtf8().constData());
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    const QString error = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK
        ? QString() : QString::fromUtf8(PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    return error;
}

// The first value `sql` returns on a new session of `conninfo`, as text.
QString serverExecValue(const QString &conninfo, const QString &sql)
{
    PGconn *c = PQconnectdb(conninfo.toUtf8().constData());
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    const QString value = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0
        ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString::fromUtf8(PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    return value;
}

// The test server's connection string with `key` set to `value`.
QString serverWith(const QString &key, const QString &value)
{
    QStringList parts = PostgresTestBackend::serverConnInfo().split(u' ', Qt::SkipEmptyParts);
    parts.removeIf([&](const QString &p) { return p.startsWith(key + u'='); });
    parts.append(key + u'=' + value);
    return parts.join(u' ');
}

} // namespace

void TestStore::serverConnectionFailures_data()
{
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("className");
    QTest::newRow("nothing listens") << u"port=1"_s << u"Connection refused"_s << u"EProviderError"_s;
    QTest::newRow("no such database") << u"dbname=nosuch"_s << u"database \"nosuch\" does not exist"_s << u"EProviderError"_s;
    QTest::newRow("no such user") << u"user=nobody_here"_s << u"no password supplied"_s << u"EProviderError"_s;
    QTest::newRow("not a connection string") << u"host"_s << u"not a valid PostgreSQL connection string"_s
                                             << u"EDatabaseError"_s;
}

void TestStore::serverConnectionFailures()
{
    POSTGRES_ONLY();
    QFETCH(QString, dataSource);
    QFETCH(QString, words);
    QFETCH(QString, className);
    const QString source = dataSource.contains(u'=')
        ? serverWith(dataSource.section(u'=', 0, 0), dataSource.section(u'=', 1)) : dataSource;
    TADOConnection conn;
    conn.setConnectionString(u"Provider=PostgreSQL;Data Source=%1;Persist Security Info=False"_s.arg(source));
    TADOQuery q;
    q.setObjectName(u"ListQR"_s);
    q.setConnection(&conn);
    q.SQL().add(u"SELECT * FROM Groups"_s);
    const Raised r = raisedBy([&] { q.open(); });
    QVERIFY(r.raised);
    QCOMPARE(r.className, className);
    QVERIFY2(r.message.contains(words), qPrintable(r.message));
    QVERIFY2(!r.message.contains(u"FATAL"_s) && !r.message.contains(u"QPSQL"_s), qPrintable(r.message));
    QVERIFY(!conn.connected());
    QVERIFY(!q.active());
}

// A host that takes the connection but never answers (a hung server, a
// firewall in between) is given up after the time the administrator set,
// wherever it is set: in the data source or in a service file.
void TestStore::serverSilentHostTimesOut()
{
    POSTGRES_ONLY();
    qintptr silent = 0;
    const quint16 port = TestSystem::silentListener(&silent);
    QVERIFY(port);
    const auto closeSocket = qScopeGuard([&] { TestSystem::closeSilent(silent); });
    const QString host = u"host=127.0.0.1 port=%1 user=nobody dbname=nothing"_s.arg(port);

    QTemporaryDir dir;
    const QString services = dir.filePath(u"services"_s);
    QFile file(services);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(u"[silent]\n%1\nconnect_timeout=1\n"_s.arg(host).replace(u' ', u'\n').toUtf8());
    file.close();
    const QByteArray oldServices = qgetenv("PGSERVICEFILE");
    qputenv("PGSERVICEFILE", QFile::encodeName(services));
    const auto restore = qScopeGuard([&] {
        if (oldServices.isEmpty())
            qunsetenv("PGSERVICEFILE");
        else
            qputenv("PGSERVICEFILE", oldServices);
    });

    for (const QString &source : {host + u" connect_timeout=1"_s, u"service=silent"_s}) {
        TADOConnection conn;
        conn.setConnectionString(u"Provider=PostgreSQL;Data Source=%1"_s.arg(source));
        QElapsedTimer clock;
        clock.start();
        const Raised r = raisedBy([&] { conn.open(); });
        const qint64 took = clock.elapsed();
        QVERIFY2(r.raised && r.message.contains(u"timeout expired"_s), qPrintable(source + u": "_s + r.message));
        QVERIFY2(took < 6000, qPrintable(u"%1: gave up after %2 ms"_s.arg(source).arg(took)));
    }
}

// A password in the connection string works, is gone from it once
// connected, serves a reconnection, and never shows in a message.
void TestStore::serverPasswordNeverShown()
{
    POSTGRES_ONLY();
    TestDb db(3);
    const QString secret = u"Pw-%1-secret"_s.arg(QCoreApplication::applicationPid());
    serverExec(u"DROP ROLE IF EXISTS alice"_s);
    QCOMPARE(serverExec(u"CREATE ROLE alice LOGIN PASSWORD '%1'"_s.arg(secret)), QString());
    QCOMPARE(serverExec(u"GRANT USAGE ON SCHEMA %1 TO alice; GRANT ALL ON ALL TABLES IN SCHEMA %1 TO alice"_s
                            .arg(pg(db).schema)), QString());
    const QString source = pg(db).conninfo.replace(u"user=postgres"_s, u"user=alice"_s);

    for (const QString &form : {u"Data Source=%1 password=%2"_s, u"Data Source=%1;Password=%2"_s}) {
        TADOConnection conn;
        conn.setConnectionString((u"Provider=PostgreSQL;"_s + form + u";Persist Security Info=False"_s).arg(source, secret));
        TADOQuery q;
        q.setConnection(&conn);
        q.SQL().add(u"SELECT * FROM Groups ORDER BY ID"_s);
        q.open();
        QCOMPARE(q.recordCount(), 3);
        QVERIFY2(!conn.connectionString().contains(secret), qPrintable(conn.connectionString()));
        QVERIFY(conn.connectionString().contains(u"alice"_s));
        // The server ends the session; the next command connects again with
        // the password it was given.
        QCOMPARE(serverExec(u"SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE usename = 'alice'"_s), QString());
        q.close();
        q.open();
        QCOMPARE(q.recordCount(), 3);
        q.edit();
        q.fieldByName(u"Remark"_s)->setValue(u"by alice"_s);
        q.post();
        QCOMPARE(db.scalar(u"SELECT Remark FROM Groups WHERE ID = 1"_s), u"by alice"_s);
    }
    // Persist Security Info=True keeps it where it stood.
    {
        TADOConnection conn;
        const QString kept = u"Provider=PostgreSQL;Data Source=%1 password=%2;Persist Security Info=True"_s.arg(source, secret);
        conn.setConnectionString(kept);
        conn.open();
        QCOMPARE(conn.connectionString(), kept);
    }
    // A wrong password: refused, and neither password is in the message.
    TADOConnection wrong;
    wrong.setConnectionString(u"Provider=PostgreSQL;Data Source=%1 password='x%2';Persist Security Info=False"_s
                                  .arg(source, secret));
    const Raised r = raisedBy([&] { wrong.open(); });
    QVERIFY(r.raised);
    QVERIFY2(r.message.contains(u"password authentication failed"_s), qPrintable(r.message));
    QVERIFY2(!r.message.contains(secret), qPrintable(r.message));
    serverExec(u"DROP OWNED BY alice; DROP ROLE alice"_s);
}

// A server restarted, or our session ended, between two commands: the next
// command connects again and works; the list keeps its rows meanwhile.
void TestStore::serverLostBetweenCommands()
{
    POSTGRES_ONLY();
    const QString pgCtl = qEnvironmentVariable("GROUPS_TEST_PG_CTL");
    QVERIFY2(!pgCtl.isEmpty(), "GROUPS_TEST_PG_CTL is not set");
    Session s(3);
    s.q.open();
    s.q.next();
    const auto restart = [&] {
        QProcess ctl;
        ctl.setProcessChannelMode(QProcess::MergedChannels);
        ctl.start(u"bash"_s, {u"-c"_s, pgCtl + u" -w -m fast restart"_s});
        QVERIFY(ctl.waitForFinished(120000));
        QVERIFY2(ctl.exitCode() == 0, ctl.readAll().constData());
    };
    restart();
    QCOMPARE(s.q.recordCount(), 3);
    QCOMPARE(s.q.recNo(), 1);
    // A post after the restart reaches the table.
    s.q.edit();
    s.set(u"GroupName"_s, u"after restart"_s);
    s.q.post();
    QCOMPARE(s.stored(u"GroupName"_s, 2), u"after restart"_s);
    // Our session ended by someone else: the statement runs on a new one.
    QCOMPARE(serverExec(u"SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                        u"WHERE pid <> pg_backend_pid() AND backend_type = 'client backend'"_s), QString());
    TADOQuery cmd;
    cmd.setConnection(&s.conn);
    cmd.SQL().add(u"INSERT INTO Groups(GroupName) VALUES('after the session ended')"_s);
    QCOMPARE(cmd.execSQL(), 1);
    QCOMPARE(s.db.count(), 4);
    s.q.close();
    s.q.open();
    QCOMPARE(s.q.recordCount(), 4);

    // Our session ended in the middle of a command: the command fails with
    // libpq's words, without an empty error code, and nothing of it stays.
    TADOQuery ending;
    ending.setConnection(&s.conn);
    ending.SQL().add(u"INSERT INTO Groups(GroupName) SELECT 'never' WHERE pg_terminate_backend(pg_backend_pid())"_s);
    const Raised lost = raisedBy([&] { ending.execSQL(); });
    QVERIFY(lost.database);
    QVERIFY2(lost.message.contains(u"terminat"_s) || lost.message.contains(u"closed the connection"_s),
             qPrintable(lost.message));
    QVERIFY2(!lost.message.trimmed().endsWith(u"()"_s), qPrintable(lost.message));
    QCOMPARE(s.db.count(), 4);

    // The server goes down in the middle of a command, with no word to its
    // sessions: the command fails with libpq's words, never an empty error
    // code, and nothing of it stays. Down, a clear refusal; up again, it works.
    QProcess ctl;
    ctl.start(u"bash"_s, {u"-c"_s, u"sleep 1; "_s + pgCtl + u" -w -m immediate stop"_s});
    TADOQuery slow;
    slow.setConnection(&s.conn);
    slow.SQL().add(u"INSERT INTO Groups(GroupName) SELECT 'never' FROM pg_sleep(10)"_s);
    const Raised cut = raisedBy([&] { slow.execSQL(); });
    QVERIFY(ctl.waitForFinished(120000));
    QVERIFY(cut.database);
    QVERIFY2(cut.message.contains(u"closed the connection"_s) || cut.message.contains(u"terminat"_s),
             qPrintable(cut.message));
    QVERIFY2(!cut.message.trimmed().endsWith(u"()"_s), qPrintable(cut.message));
    const Raised down = raisedBy([&] { cmd.execSQL(); });
    QVERIFY(down.database);
    QVERIFY2(!down.message.isEmpty(), "no message");
    ctl.start(u"bash"_s, {u"-c"_s, pgCtl + u" -w start"_s});
    QVERIFY(ctl.waitForFinished(120000));
    QCOMPARE(ctl.exitCode(), 0);
    QCOMPARE(s.db.count(), 4);
    s.q.close();
    s.q.open();
    QCOMPARE(s.q.recordCount(), 4);
}

// What the server says by the way while a command fails (a warning, a
// notice) is part of the message, after the server's error, and never a
// warning an earlier command drew.
void TestStore::serverWarningsGoWithTheMessage()
{
    POSTGRES_ONLY();
    Session s(2);
    s.db.exec(uR"(CREATE FUNCTION noisy() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF NEW."Remark" LIKE 'warn%' THEN RAISE WARNING 'look out'; END IF;
    IF NEW."Remark" = 'warn and refuse' THEN RAISE EXCEPTION 'refused'; END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER noisy BEFORE INSERT OR UPDATE ON "Groups" FOR EACH ROW EXECUTE FUNCTION noisy();
CREATE FUNCTION not_now() RETURNS boolean LANGUAGE plpgsql AS $$
BEGIN
    RAISE NOTICE 'reading';
    RAISE EXCEPTION 'not now';
END $$)"_s);
    TADOQuery cmd;
    cmd.setConnection(&s.conn);
    const auto statement = [&](const QString &sql) {
        cmd.SQL().clear();
        cmd.SQL().add(sql);
        return raisedBy([&] { cmd.execSQL(); });
    };
    // A warning of a command that succeeds stays with that command, and is
    // told once it is done.
    QList<std::pair<TADOConnection::Warning, QString>> told;
    QObject::connect(&s.conn, &TADOConnection::warned, &s.conn,
                     [&](TADOConnection::Warning kind, const QString &text) { told.append({kind, text}); });
    QVERIFY(!statement(u"INSERT INTO Groups (GroupName, Remark) VALUES ('a', 'warn')"_s).raised);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().first, TADOConnection::Warning::ServerWarned);
    QCOMPARE(told.first().second, u"WARNING: look out"_s);
    Raised r = statement(u"INSERT INTO Groups (GroupName, Remark) VALUES ('b', 'warn and refuse')"_s);
    QCOMPARE(r.message, u"refused\nWARNING: look out"_s);
    r = statement(u"INSERT INTO Groups (GroupName) VALUES ('')"_s);
    QVERIFY2(!r.message.contains(u"look out"_s), qPrintable(r.message));

    s.q.open();
    s.q.edit();
    s.set(u"Remark"_s, u"warn and refuse"_s);
    r = raisedBy([&] { s.q.post(); });
    QCOMPARE(r.message, u"refused\nWARNING: look out"_s);
    s.q.cancel();

    s.q.close();
    s.q.SQL().clear();
    s.q.SQL().add(u"SELECT * FROM Groups WHERE not_now()"_s);
    r = raisedBy([&] { s.q.open(); });
    QCOMPARE(r.message, u"not now\nNOTICE: reading"_s);
    QCOMPARE(s.db.count(), 3);
}

// The same rows read from a file and from a server give the same values,
// storage classes, NULLs and field types.
void TestStore::serverReadsAsFile()
{
    POSTGRES_ONLY();
    const auto readAll = [](const QString &provider, QList<TFieldType> *types) {
        TestDb::setProvider(provider);
        Session s(40, u"SELECT * FROM Groups ORDER BY ID"_s);
        s.db.exec(u"UPDATE Groups SET Remark = '多语言 \u202E 😀', UserID = NULL WHERE ID = 2"_s);
        s.db.exec(u"UPDATE Groups SET CreateTime = '2024-02-29 23:59:59.123456', Remark = '' WHERE ID = 3"_s);
        s.db.exec(u"UPDATE Groups SET UserID = 9007199254740993, CreateTime = NULL WHERE ID = 4"_s);
        s.q.open();
        QStringList cells;
        for (int c = 0; c < s.q.fieldCount(); ++c)
            types->append(s.q.field(c)->dataType());
        for (int r = 0; r < s.q.recordCount(); ++r)
            for (int c = 0; c < s.q.fieldCount(); ++c) {
                const QVariant v = s.q.rowValue(r, c);
                cells.append(v.isNull() ? u"<NULL>"_s : QString::fromLatin1(v.metaType().name()) + u':' + v.toString());
            }
        QStringList names;
        for (int c = 0; c < s.q.fieldCount(); ++c)
            names.append(s.q.field(c)->fieldName());
        return names + cells;
    };
    QList<TFieldType> fileTypes, serverTypes;
    const QStringList file = readAll(u"SQLite"_s, &fileTypes);
    const QStringList server = readAll(u"PostgreSQL"_s, &serverTypes);
    QCOMPARE(server, file);
    QCOMPARE(serverTypes, fileTypes);
    QVERIFY(file.contains(u"QString:2024-02-29 23:59:59.123456"_s));
    QVERIFY(file.contains(u"qlonglong:9007199254740993"_s));
}

// A commit that waits for a synchronous standby which does not answer is
// stored on the server already; when the user stops waiting, the server
// cancels only the wait. The change stands (the command succeeds, the row
// is there once) and the user is told it is not confirmed, in the server's
// words. Only the sessions of a database of the test's own wait: the
// server's other sessions commit locally meanwhile.
void TestStore::stoppedReplicationWaitIsToldUnconfirmed()
{
    POSTGRES_ONLY();
    const QString database = u"groups_syncwait_%1"_s.arg(QCoreApplication::applicationPid());
    const auto restore = qScopeGuard([&] {
        serverExec(u"ALTER SYSTEM RESET synchronous_standby_names"_s);
        serverExec(u"ALTER SYSTEM RESET synchronous_commit"_s);
        serverExec(u"SELECT pg_reload_conf()"_s);
        serverExec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(database));
    });
    for (const QString &sql : {u"CREATE DATABASE %1"_s.arg(database),
                               u"ALTER DATABASE %1 SET synchronous_commit = on"_s.arg(database),
                               u"ALTER SYSTEM SET synchronous_commit = local"_s,
                               u"ALTER SYSTEM SET synchronous_standby_names = 'absent_standby'"_s,
                               u"SELECT pg_reload_conf()"_s})
        QCOMPARE(serverExec(sql), QString());
    const QString conninfo = serverWith(u"dbname"_s, database);
    // The server reads its settings again a moment after it is asked to.
    QTRY_COMPARE_WITH_TIMEOUT(serverExecValue(conninfo, u"SHOW synchronous_standby_names"_s), u"absent_standby"_s, 10000);

    TADOConnection conn;
    conn.setConnectionString(u"Provider=PostgreSQL;Data Source=%1"_s.arg(conninfo));
    TADOQuery cmd;
    cmd.setConnection(&conn);
    cmd.SQL().add(u"CREATE TABLE waited (id integer)"_s);
    QList<std::pair<TADOConnection::Warning, QString>> told;
    QObject::connect(&conn, &TADOConnection::warned, &conn,
                     [&](TADOConnection::Warning kind, const QString &text) { told.append({kind, text}); });
    qint64 stoppedAfter = -1;
    CommandWait::setWaiter([&](CommandJob &p) {
        if (!p.waitFor(500)) {
            stoppedAfter = p.elapsed();
            p.stop();
        }
    });
    const auto noHooks = qScopeGuard([] { CommandWait::setWaiter({}); });
    const Raised created = raisedBy([&] { cmd.execSQL(); });
    QVERIFY2(!created.raised, qPrintable(created.message));
    QVERIFY(stoppedAfter >= 500);
    QCOMPARE(told.size(), 1);

    told.clear();
    stoppedAfter = -1;
    cmd.SQL().clear();
    cmd.SQL().add(u"INSERT INTO waited VALUES (1)"_s);
    int stored = 0;
    const Raised r = raisedBy([&] { stored = cmd.execSQL(); });
    QVERIFY2(!r.raised, qPrintable(r.message));
    QCOMPARE(stored, 1);
    QVERIFY(stoppedAfter >= 500);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().first, TADOConnection::Warning::StoredUnconfirmed);
    QVERIFY2(told.first().second.contains(u"canceling wait for synchronous replication"_s),
             qPrintable(told.first().second));
    QVERIFY2(told.first().second.contains(u"committed locally"_s), qPrintable(told.first().second));
    QCOMPARE(serverExecValue(conninfo, u"SELECT count(*) FROM waited"_s), u"1"_s);

    // The connection works on: a read does not wait for a standby.
    TADOQuery list;
    list.setConnection(&conn);
    list.SQL().add(u"SELECT * FROM waited"_s);
    list.open();
    QCOMPARE(list.recordCount(), 1);
}

QTEST_MAIN(TestStore)
#include "tst_store.moc"
