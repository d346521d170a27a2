// The store's promise under load, under kills and on a full disk: every
// change it acknowledged (a call that returned) is in the table exactly once,
// nothing it refused is, and the file stays sound.
//
// The writers are real processes on a real file: tests/stress_writer.cpp
// (the store, driven like the main window) and the sqlite3 shell
// (tests/reliability_shell_writer.sh). Each logs what it tried, what was
// acknowledged and what failed; the table is checked against the logs.
//
// Environment (defaults make the quick run of the normal test command):
//   RELIABILITY_SECONDS      how long the concurrent writers run (3)
//   RELIABILITY_KILLS        how many times the writer is killed (3)
//   RELIABILITY_READER_HOLD  seconds a reader keeps a rollback-journal file
//                            from being committed to, longer than the
//                            writers' 5 s wait (5.5)
//   RELIABILITY_READER_GAP   seconds before each such reader (1)
//   RELIABILITY_SEED         seed of the writers' random choices
//   RELIABILITY_REPORT       file that receives one line per scenario:
//                            scenario|tried|acked|failed|in flight|missing|unexpected|integrity

#include "environment.h"
#include "writepath.h"
#include "store/connection.h"
#include "store/errors.h"
#include "store/query.h"
#include "store/engine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

double envNumber(const char *name, double fallback)
{
    bool ok = false;
    const double v = qEnvironmentVariable(name).toDouble(&ok);
    return ok && v > 0 ? v : fallback;
}

quint32 seedFromEnvironment()
{
    bool ok = false;
    const quint32 v = qEnvironmentVariable("RELIABILITY_SEED").toUInt(&ok);
    return ok ? v : QRandomGenerator::global()->generate();
}

// ---- an independent handle on the file: the checker's eyes ----

struct Row
{
    QString id;
    QString name;   // percent-encoded as the writers log them, "-" for NULL
    QString remark;
    qint64 state = 0;
};

QString encoded(const unsigned char *text)
{
    if (!text)
        return u"-"_s;
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(reinterpret_cast<const char *>(text))));
}

class Handle
{
public:
    explicit Handle(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~Handle() { sqlite3_close(m_db); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    sqlite3 *raw() const { return m_db; }

    // Runs `sql`; the error text, empty when it worked.
    QString exec(const QString &sql)
    {
        if (!m_error.isEmpty())
            return m_error;
        char *error = nullptr;
        QString text;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
            text = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        return text;
    }

    // First column of every row, as text; an error comes back as one
    // "error: ..." line.
    QStringList column(const QString &sql)
    {
        QStringList out;
        if (!m_error.isEmpty())
            return {u"error: "_s + m_error};
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            return {u"error: "_s + QString::fromUtf8(sqlite3_errmsg(m_db))};
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char *t = sqlite3_column_text(st, 0);
            out.append(t ? QString::fromUtf8(reinterpret_cast<const char *>(t)) : u"<NULL>"_s);
        }
        if (rc != SQLITE_DONE)
            out.append(u"error: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_finalize(st);
        return out;
    }
    QString scalar(const QString &sql) { return column(sql).value(0); }

    QString integrity() { return column(u"PRAGMA integrity_check"_s).join(u"; "_s); }

    // Every row of Groups; false (and `error`) when the table cannot be read.
    bool rows(QList<Row> *out, QString *error)
    {
        out->clear();
        sqlite3_stmt *st = nullptr;
        if (!m_error.isEmpty()
            || sqlite3_prepare_v2(m_db, "SELECT ID, GroupName, Remark, State FROM Groups", -1, &st, nullptr) != SQLITE_OK) {
            *error = m_error.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(m_db)) : m_error;
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            Row r;
            r.id = QString::number(sqlite3_column_int64(st, 0));
            r.name = encoded(sqlite3_column_text(st, 1));
            r.remark = encoded(sqlite3_column_text(st, 2));
            r.state = sqlite3_column_int64(st, 3);
            out->append(r);
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        return true;
    }

private:
    sqlite3 *m_db = nullptr;
    QString m_error;
};

// A new database with `rows` sample rows in the given journal mode.
QString makeDatabase(const QString &path, int rows, const QString &journalMode)
{
    try {
        Engine::create(QStringLiteral("SQLite"))->createSample(path, QString(), rows);
    } catch (const Exception &e) {
        return e.message();
    }
    Handle h(path);
    const QString mode = h.scalar(u"PRAGMA journal_mode = "_s + journalMode);
    if (mode.compare(journalMode, Qt::CaseInsensitive) != 0)
        return u"journal_mode is %1, not %2"_s.arg(mode, journalMode);
    return QString();
}

// ---- the writers' logs ----

struct Op
{
    QString kind; // try, ack or fail
    QString op;   // add, insert, post, delete, state, remove, open
    QStringList args;
    QString message;

    // The row name an add or insert stores.
    QString name() const { return kind == "ack"_L1 && op == "insert"_L1 ? args.value(1) : args.value(0); }
};

struct WriterLog
{
    QString label;
    QList<Op> ops;
    std::optional<Op> inFlight; // the call under way when the process was killed
    QStringList problems;
};

int argumentCount(const QString &kind, const QString &op)
{
    if (op == "add"_L1 || op == "remove"_L1) return 1;
    if (op == "insert"_L1) return kind == "ack"_L1 ? 2 : 1;
    if (op == "post"_L1) return 4;
    if (op == "delete"_L1 || op == "state"_L1) return 2;
    if (op == "open"_L1) return 0;
    return -1;
}

// Reads a writer's log. A killed writer may leave one "try" without its
// outcome; one that ran to its end must have answered every call and said
// "end".
WriterLog readLog(const QString &path, const QString &label, bool killed)
{
    WriterLog log;
    log.label = label;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        log.problems.append(u"%1: cannot read its log %2"_s.arg(label, path));
        return log;
    }
    std::optional<Op> pending;
    bool ended = false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line == "end"_L1) {
            ended = true;
            continue;
        }
        const qsizetype sep = line.indexOf(" :: "_L1);
        Op op;
        QStringList words = (sep < 0 ? line : line.left(sep)).split(u' ', Qt::SkipEmptyParts);
        if (sep >= 0)
            op.message = line.mid(sep + 4);
        if (words.size() >= 2) {
            op.kind = words.takeFirst();
            op.op = words.takeFirst();
            op.args = words;
        }
        if ((op.kind != "try"_L1 && op.kind != "ack"_L1 && op.kind != "fail"_L1)
            || argumentCount(op.kind, op.op) != op.args.size() || ended) {
            log.problems.append(u"%1: unexpected log line '%2'"_s.arg(label, line));
            continue;
        }
        if (op.op == "open"_L1)
            continue; // reading the list changes nothing
        if (op.kind == "try"_L1) {
            if (pending)
                log.problems.append(u"%1: two calls under way at once: %2"_s.arg(label, line));
            pending = op;
            continue;
        }
        pending.reset();
        log.ops.append(op);
    }
    if (killed)
        log.inFlight = pending;
    else if (pending || !ended)
        log.problems.append(u"%1: the writer stopped in the middle of its work"_s.arg(label));
    return log;
}

// ---- the check ----

struct Verdict
{
    qint64 tried = 0, acked = 0, failed = 0, inFlight = 0, missing = 0, unexpected = 0;
    QString integrity;
    QStringList problems;
    QMap<QString, QPair<int, int>> perOp; // op -> acked, failed

    void problem(const QString &text)
    {
        if (problems.size() < 40)
            problems.append(text);
    }
    bool passed() const { return problems.isEmpty() && missing == 0 && unexpected == 0 && integrity == "ok"_L1; }
    QString summary() const
    {
        QStringList ops;
        for (auto it = perOp.cbegin(); it != perOp.cend(); ++it)
            ops.append(u"%1 %2/%3"_s.arg(it.key()).arg(it.value().first).arg(it.value().first + it.value().second));
        return u"tried %1, acked %2, failed %3, in flight %4, missing %5, unexpected %6, integrity %7 (acked/tried: %8)"_s
            .arg(tried).arg(acked).arg(failed).arg(inFlight).arg(missing).arg(unexpected).arg(integrity, ops.join(u", "_s));
    }
};

// Compares the table with what the writers were told. A row name or Remark
// token is written once by one call only, so each can be traced to that call.
Verdict check(const QList<Row> &baseline, const QList<Row> &final, const QList<WriterLog> &logs,
              const QString &integrity)
{
    Verdict v;
    v.integrity = integrity;
    if (integrity != "ok"_L1)
        v.problem(u"integrity_check: "_s + integrity);

    struct Post { QString name, token, from; };
    QSet<QString> added, failedNames, uncertainNames;       // names stored by add/insert
    QSet<QString> deleted, uncertainDeleted;                // names removed by delete/remove
    QHash<QString, QList<Post>> posts, uncertainPosts;      // by row ID
    QHash<QString, QString> failedTokens;                   // token -> row ID
    QHash<QString, qint64> lastState;                       // name -> last acknowledged State
    QHash<QString, QSet<qint64>> failedStates;

    for (const WriterLog &log : logs) {
        for (const QString &p : log.problems)
            v.problem(p);
        for (const Op &op : log.ops) {
            const bool ok = op.kind == "ack"_L1;
            ++v.tried;
            ++(ok ? v.acked : v.failed);
            const QString kind = (log.label.startsWith("shell"_L1) ? u"shell "_s : QString()) + op.op;
            ++(ok ? v.perOp[kind].first : v.perOp[kind].second);
            if (op.op == "add"_L1 || op.op == "insert"_L1) {
                if (!ok)
                    failedNames.insert(op.name());
                else if (added.contains(op.name()))
                    v.problem(u"%1: %2 acknowledged twice"_s.arg(log.label, op.name()));
                else
                    added.insert(op.name());
            } else if (op.op == "delete"_L1 || op.op == "remove"_L1) {
                if (ok)
                    deleted.insert(op.args.last());
            } else if (op.op == "post"_L1) {
                if (ok)
                    posts[op.args[0]].append({op.args[1], op.args[2], op.args[3]});
                else
                    failedTokens.insert(op.args[2], op.args[0]);
            } else if (op.op == "state"_L1) {
                if (ok)
                    lastState.insert(op.args[0], op.args[1].toLongLong());
                else
                    failedStates[op.args[0]].insert(op.args[1].toLongLong());
            }
        }
        if (const auto &op = log.inFlight) {
            ++v.tried;
            ++v.inFlight;
            if (op->op == "add"_L1 || op->op == "insert"_L1)
                uncertainNames.insert(op->name());
            else if (op->op == "delete"_L1)
                uncertainDeleted.insert(op->args[1]);
            else if (op->op == "post"_L1)
                uncertainPosts[op->args[0]].append({op->args[1], op->args[2], op->args[3]});
        }
    }

    QHash<QString, int> finalCount;
    for (const Row &r : final)
        ++finalCount[r.name];
    QHash<QString, QString> initialRemark; // by row ID
    QSet<QString> baselineNames;
    for (const Row &r : baseline) {
        initialRemark.insert(r.id, r.remark);
        baselineNames.insert(r.name);
    }

    // Rows: every acknowledged one once, no other.
    auto expectOnce = [&](const QString &name, const char *what) {
        const int n = finalCount.value(name);
        if (n == 0) {
            ++v.missing;
            v.problem(u"%1 %2 is not in the table"_s.arg(QLatin1String(what), name));
        } else if (n > 1) {
            v.unexpected += n - 1;
            v.problem(u"%1 %2 is in the table %3 times"_s.arg(QLatin1String(what), name).arg(n));
        }
    };
    for (const QString &name : std::as_const(baselineNames))
        expectOnce(name, "the existing row");
    for (const QString &name : std::as_const(added)) {
        if (deleted.contains(name)) {
            if (const int n = finalCount.value(name)) {
                v.unexpected += n;
                v.problem(u"%1 was deleted (acknowledged) but is still in the table"_s.arg(name));
            }
        } else if (uncertainDeleted.contains(name)) {
            if (finalCount.value(name) > 1) {
                v.unexpected += finalCount.value(name) - 1;
                v.problem(u"%1 is in the table %2 times"_s.arg(name).arg(finalCount.value(name)));
            }
        } else {
            expectOnce(name, "the acknowledged row");
        }
    }
    for (auto it = finalCount.cbegin(); it != finalCount.cend(); ++it) {
        const QString &name = it.key();
        if (baselineNames.contains(name) || added.contains(name))
            continue;
        if (uncertainNames.contains(name) && it.value() == 1)
            continue;
        v.unexpected += it.value();
        v.problem(failedNames.contains(name)
                      ? u"%1 is in the table although storing it failed"_s.arg(name)
                      : u"%1 is in the table but nobody acknowledged it"_s.arg(name));
    }

    // Remarks: a row holds the last acknowledged token posted to it. Each
    // post names the value it replaced, so an acknowledged token may be gone
    // only if another acknowledged post replaced it.
    for (const Row &r : final) {
        const QList<Post> acked = posts.value(r.id);
        const QList<Post> maybe = uncertainPosts.value(r.id);
        const QString initial = initialRemark.value(r.id, u"-"_s);
        bool known = r.remark == initial;
        for (const Post &p : acked)
            known = known || p.token == r.remark;
        for (const Post &p : maybe)
            known = known || p.token == r.remark;
        if (!known) {
            ++v.unexpected;
            v.problem(failedTokens.value(r.remark) == r.id
                          ? u"row %1 (%2) holds Remark %3 although that post failed"_s.arg(r.id, r.name, r.remark)
                          : u"row %1 (%2) holds Remark %3 that nobody acknowledged"_s.arg(r.id, r.name, r.remark));
        }
        // Values the row certainly held and that are accounted for: the
        // final one, each value an acknowledged post replaced (its WHERE
        // matched it), and the value a post under way at a kill replaced,
        // once that post's own value is known to have been stored.
        QSet<QString> accounted{r.remark};
        for (const Post &q : acked)
            accounted.insert(q.from);
        for (bool grew = true; grew;) {
            grew = false;
            for (const Post &q : maybe)
                if (accounted.contains(q.token) && !accounted.contains(q.from)) {
                    accounted.insert(q.from);
                    grew = true;
                }
        }
        for (const Post &p : acked) {
            if (!accounted.contains(p.token)) {
                ++v.missing;
                v.problem(u"post of %1 on row %2 (%3) was acknowledged, the row holds %4"_s
                              .arg(p.token, r.id, r.name, r.remark));
            }
        }
        // State is set by the shell writers on their own rows only.
        if (lastState.contains(r.name) || r.state != 0) {
            const qint64 expected = lastState.value(r.name, 0);
            if (r.state != expected && !baselineNames.contains(r.name)) {
                const bool fromFailure = failedStates.value(r.name).contains(r.state);
                ++(fromFailure ? v.unexpected : v.missing);
                v.problem(u"%1 has State %2, the last acknowledged value is %3%4"_s.arg(r.name).arg(r.state).arg(expected)
                              .arg(fromFailure ? u" (it holds a failed update)"_s : QString()));
            }
        }
    }
    return v;
}

void report(const QString &scenario, const Verdict &v)
{
    qInfo("%s: %s", qPrintable(scenario), qPrintable(v.summary()));
    const QString path = qEnvironmentVariable("RELIABILITY_REPORT");
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write(u"%1|%2|%3|%4|%5|%6|%7|%8\n"_s.arg(scenario).arg(v.tried).arg(v.acked).arg(v.failed)
                    .arg(v.inFlight).arg(v.missing).arg(v.unexpected).arg(v.integrity).toUtf8());
}

// The check's outcome as the test's failure message.
QByteArray verdictText(const Verdict &v)
{
    return (v.summary() + u"\n  "_s + v.problems.join(u"\n  "_s)).toUtf8();
}

// A temporary folder that stays when the test failed, for a look at the
// logs and the database.
class WorkDir
{
public:
    WorkDir() { m_dir.setAutoRemove(false); }
    ~WorkDir()
    {
        if (QTest::currentTestFailed())
            qInfo("the files of this case are kept in %s", qPrintable(m_dir.path()));
        else
            m_dir.remove();
    }
    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// ---- processes ----

struct Proc
{
    QString label, log;
    std::unique_ptr<QProcess> process;
    bool killed = false;
};

std::unique_ptr<QProcess> startProcess(const QString &program, const QStringList &args, const QString &log)
{
    auto p = std::make_unique<QProcess>();
    p->setStandardOutputFile(log);
    p->setStandardErrorFile(log + u".err"_s);
    p->start(program, args);
    return p;
}

QString errText(const QString &log)
{
    QFile f(log + u".err"_s);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// A reader that keeps a read transaction open for `hold` seconds every
// `gap` seconds for `seconds`: in rollback-journal mode nobody can commit
// meanwhile, and a writer's wait runs out.
QStringList readerArgs(const QString &db, double seconds, double hold, double gap)
{
    return {u"-c"_s,
            u"end=$(( $(date +%s%N) + $4 * 1000000000 )); "
            "while (( $(date +%s%N) < end )); do "
            "  sleep \"$3\"; "
            "  (echo 'BEGIN; SELECT count(*) FROM Groups;'; sleep \"$2\"; echo 'COMMIT;') "
            "    | sqlite3 -cmd '.timeout 5000' \"$1\"; "
            "done"_s,
            u"reader"_s, db, QString::number(hold), QString::number(gap), QString::number(qint64(seconds))};
}

// ---- a write the database refuses ----

// A connection with the main window's list (WriteCase makes the Add
// statement).
struct Session
{
    explicit Session(const QString &path)
    {
        conn.setConnectionString(u"Provider=SQLite;Data Source=%1;Persist Security Info=False"_s.arg(path));
        list.setObjectName(u"ListQR"_s);
        list.setConnection(&conn);
        list.SQL().add(u"SELECT * FROM Groups"_s);
    }
    TADOConnection conn;
    TADOQuery list;
};

// The message of what `f` raised; empty when it returned.
template <typename F>
QString raisedBy(F &&f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.message().isEmpty() ? u"(an error without a message)"_s : e.message();
    }
    return QString();
}

// What deleteRecord must do on the obstacle: a delete frees space, and may
// need only a little for its journal.
enum class Deletion { Refused, Deletes };


// A value too long to fit the few KB left on a full disk.
QString longText(const QString &tag)
{
    return tag + u' ' + QString(u"0123456789abcdef"_s).repeated(16 * 1024);
}

// What became of one write on the obstacle and of its retry, for the table
// of outcomes. "Stored" means deleted for a delete.
struct Refusal
{
    bool raised = false;
    bool stored = false;
    bool retried = false;
    bool storedOnRetry = false;
};

Verdict verdictOf(const Refusal &r, const QString &integrity)
{
    Verdict v;
    v.tried = 1 + (r.retried ? 1 : 0);
    v.acked = (r.raised ? 0 : 1) + (r.retried ? 1 : 0);
    v.failed = r.raised ? 1 : 0;
    v.missing = (!r.raised && !r.stored ? 1 : 0) + (r.retried && !r.storedOnRetry ? 1 : 0);
    v.unexpected = r.raised && r.stored ? 1 : 0;
    v.integrity = integrity;
    return v;
}

// Tries one write through the store while the obstacle stands, then again
// once `clear` removed it (WriteCase says what each must leave), and notes
// what became of both in `out`. A delete is refused or goes through as
// `deletion` says, never silently without deleting.
void refusedWrite(Session &s, Handle &h, WritePath path, const QString &expected,
                  const std::function<void()> &clear, Deletion deletion, Refusal *out)
{
    WriteCase w(path, s.list, [&](const QString &sql) { return h.scalar(sql); },
                longText(u"w%1"_s.arg(QRandomGenerator::global()->generate())));
    QString message = raisedBy([&] {
        w.type();
        w.write();
    });
    out->raised = !message.isEmpty();
    out->stored = w.stored() != 0;
    if (!out->raised && path == WritePath::Delete && deletion == Deletion::Deletes) {
        w.verifyStored(); // gone from the list, so it must be gone from the table
        clear();
        return;
    }
    QVERIFY2(out->raised, qPrintable(u"the %1 returned although the database could not store it; stored: %2"_s
                                         .arg(QLatin1String(nameOf(path))).arg(w.stored())));
    QVERIFY2(message.contains(expected), qPrintable(message));
    w.verifyKept();
    if (QTest::currentTestFailed())
        return;
    clear();
    out->retried = true;
    message = raisedBy([&] { w.write(); });
    QVERIFY2(message.isEmpty(), qPrintable(message));
    out->storedOnRetry = w.stored() == 1;
    w.verifyStored();
}

// A tmpfs of `bytes` mounted on a fresh folder for as long as it lives.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (!m_dir.isValid()) {
            m_error = u"cannot make a temporary folder"_s;
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_notAllowed = errno == EPERM;
            m_error = u"cannot mount a tmpfs on %1: %2. The full-disk test needs to run as root "
                      "(or with CAP_SYS_ADMIN) to make a small file system."_s
                          .arg(m_dir.path(), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (!m_mounted)
            return;
        if (m_filler >= 0)
            ::close(m_filler);
        if (::umount2(QFile::encodeName(m_dir.path()).constData(), 0) != 0)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    QString error() const { return m_error; }
    // The error is this user's lack of the right to mount.
    bool notAllowed() const { return m_notAllowed; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    qint64 freeBytes() const
    {
        struct statvfs st;
        if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }

    // Writes a filler file until the disk is full, then gives `leave` bytes
    // back. Returns what is free afterwards.
    qint64 fill(qint64 leave)
    {
        m_filler = ::open(QFile::encodeName(path(u"filler"_s)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (m_filler < 0)
            return -1;
        const QByteArray block(4096, 'x');
        qint64 size = 0;
        for (;;) {
            const ssize_t n = ::write(m_filler, block.constData(), std::size_t(block.size()));
            if (n <= 0)
                break;
            size += n;
        }
        if (::ftruncate(m_filler, std::max<qint64>(0, size - leave)) != 0)
            return -1;
        return freeBytes();
    }
    void release()
    {
        if (m_filler >= 0 && ::ftruncate(m_filler, 0) != 0)
            qWarning("cannot empty the filler file");
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_notAllowed = false;
    QString m_error;
    int m_filler = -1;
};

} // namespace


// A new file of 20 rows in `journal` mode, and its rows as made. Returns
// what went wrong, or nothing.
QString freshFile(const QString &db, const QString &journal, QList<Row> *baseline)
{
    const QString made = makeDatabase(db, 20, journal);
    if (!made.isEmpty())
        return made;
    QString error;
    Handle h(db);
    h.rows(baseline, &error);
    return error;
}

// The table as it is now, checked against the writers' logs.
bool verdictNow(const QString &db, const QList<Row> &baseline, const QList<WriterLog> &logs, Verdict *v,
                QString *error)
{
    Handle h(db);
    QList<Row> final;
    if (!h.rows(&final, error))
        return false;
    *v = check(baseline, final, logs, h.integrity());
    return true;
}

class TestReliability : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void concurrentWriters_data();
    void concurrentWriters();
    void killedWriter_data();
    void killedWriter();
    void commitBlockedByReader_data();
    void commitBlockedByReader();
    void fullDisk_data();
    void fullDisk();

private:
    double m_seconds = 3;
    int m_kills = 3;
    double m_hold = 5.5;
    double m_gap = 1;
    quint32 m_seed = 0;
};

void TestReliability::initTestCase()
{
    m_seconds = envNumber("RELIABILITY_SECONDS", 3);
    m_kills = int(envNumber("RELIABILITY_KILLS", 3));
    m_hold = envNumber("RELIABILITY_READER_HOLD", 5.5);
    m_gap = envNumber("RELIABILITY_READER_GAP", 1);
    m_seed = seedFromEnvironment();
    qInfo("seed %u (RELIABILITY_SEED), writers run %.1f s, %d kills", m_seed, m_seconds, m_kills);
    QVERIFY2(QFile::exists(QStringLiteral(STRESS_WRITER)), STRESS_WRITER);
    QVERIFY2(QFile::exists(QStringLiteral(SHELL_WRITER)), SHELL_WRITER);
    QVERIFY2(!QStandardPaths::findExecutable(u"sqlite3"_s).isEmpty(), "the sqlite3 shell is not installed");
}

void TestReliability::concurrentWriters_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("rollback journal") << u"DELETE"_s;
    QTest::newRow("wal") << u"WAL"_s;
}

// Three of our writers and two sqlite3 shells on one file. In rollback
// journal mode a reader also holds the file past the writers' wait now and
// then, so that commits are refused.
void TestReliability::concurrentWriters()
{
    QFETCH(QString, journal);
    WorkDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(u"Member.mdb"_s);
    QList<Row> baseline;
    QString error = freshFile(db, journal, &baseline);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const bool reader = journal == "DELETE"_L1;
    // The writers keep going until the reader has let go at least once.
    const double seconds = reader ? std::max(m_seconds, m_gap + m_hold + 1.5) : m_seconds;
    const QString secondsText = QString::number(seconds);
    std::vector<Proc> procs;
    for (int i = 1; i <= 3; ++i) {
        Proc p{u"writer w%1"_s.arg(i), dir.filePath(u"w%1.log"_s.arg(i)), nullptr};
        p.process = startProcess(QStringLiteral(STRESS_WRITER),
                                 {db, QString::number(m_seed + quint32(i)), secondsText, u"w%1"_s.arg(i)}, p.log);
        procs.push_back(std::move(p));
    }
    for (int i = 1; i <= 2; ++i) {
        Proc p{u"shell s%1"_s.arg(i), dir.filePath(u"s%1.log"_s.arg(i)), nullptr};
        p.process = startProcess(u"bash"_s,
                                 {QStringLiteral(SHELL_WRITER), db, u"s%1"_s.arg(i), QString::number(qint64(std::ceil(seconds))),
                                  QString::number((m_seed + quint32(i) * 7919) % 32768)}, p.log);
        procs.push_back(std::move(p));
    }
    std::unique_ptr<QProcess> readerProc;
    if (reader)
        readerProc = startProcess(u"bash"_s, readerArgs(db, seconds - m_hold, m_hold, m_gap), dir.filePath(u"reader.log"_s));

    // A writer blocked at the end may wait 5 s more, twice.
    const int limit = int(seconds * 1000) + 30000;
    QStringList wrong;
    for (Proc &p : procs) {
        if (!p.process->waitForFinished(limit)) {
            p.process->kill();
            p.process->waitForFinished();
            wrong.append(p.label + u" did not finish in time"_s);
        } else if (p.process->exitStatus() != QProcess::NormalExit || p.process->exitCode() != 0) {
            wrong.append(u"%1 exited with %2: %3"_s.arg(p.label).arg(p.process->exitCode()).arg(errText(p.log)));
        }
    }
    if (readerProc && !readerProc->waitForFinished(limit)) {
        readerProc->kill();
        readerProc->waitForFinished();
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"\n"_s)));

    QList<WriterLog> logs;
    for (const Proc &p : procs)
        logs.append(readLog(p.log, p.label, false));
    Verdict v;
    QVERIFY2(verdictNow(db, baseline, logs, &v, &error), qPrintable(error));
    report(u"concurrent, "_s + QString::fromLatin1(QTest::currentDataTag()), v);

    // Not a vacuous pass: each kind of change was acknowledged at least once.
    for (const char *op : {"add", "post", "insert", "delete", "shell add"})
        QVERIFY2(v.perOp.value(QLatin1String(op)).first > 0,
                 qPrintable(u"no %1 was acknowledged; %2"_s.arg(QLatin1String(op), v.summary())));
    QVERIFY2(v.passed(), verdictText(v).constData());
}

void TestReliability::killedWriter_data()
{
    concurrentWriters_data();
}

// Our writer killed with SIGKILL at random moments, restarted each time on
// the same file, then one run to its end. Everything acknowledged before a
// kill stays; only the call under way may have gone either way.
void TestReliability::killedWriter()
{
    QFETCH(QString, journal);
    WorkDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(u"Member.mdb"_s);
    QList<Row> baseline;
    QString error = freshFile(db, journal, &baseline);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QRandomGenerator rng(m_seed);
    QList<WriterLog> logs;
    int midCall = 0;
    for (int run = 0; run <= m_kills; ++run) {
        const bool kill = run < m_kills;
        const QString label = u"run k%1"_s.arg(run);
        const QString log = dir.filePath(u"k%1.log"_s.arg(run));
        auto p = startProcess(QStringLiteral(STRESS_WRITER),
                              {db, QString::number(m_seed + quint32(run)), kill ? u"60"_s : u"0.5"_s, u"k%1"_s.arg(run)},
                              log);
        QVERIFY2(p->waitForStarted(), qPrintable(p->errorString()));
        if (kill) {
            // Once it is writing, let it run a random while, then kill it.
            QElapsedTimer waited;
            waited.start();
            while (QFileInfo(log).size() < 200 && waited.elapsed() < 20000 && p->state() == QProcess::Running)
                QTest::qSleep(5);
            QTest::qSleep(int(rng.bounded(20, 600)));
            QVERIFY2(p->state() == QProcess::Running, qPrintable(label + u" ended before it was killed: "_s + errText(log)));
            ::kill(pid_t(p->processId()), SIGKILL);
            QVERIFY(p->waitForFinished(10000));
            QCOMPARE(p->exitStatus(), QProcess::CrashExit);
        } else {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     qPrintable(label + u" failed after the kills: "_s + errText(log)));
        }
        logs.append(readLog(log, label, kill));
        if (logs.last().inFlight)
            ++midCall;
        // Every run must have done something, or the kills prove nothing.
        QVERIFY2(!logs.last().ops.isEmpty(), qPrintable(label + u" logged no finished call"_s));
    }

    Verdict v;
    QVERIFY2(verdictNow(db, baseline, logs, &v, &error), qPrintable(error));
    report(u"killed x%1, "_s.arg(m_kills) + QString::fromLatin1(QTest::currentDataTag()), v);
    qInfo("%d of %d kills landed during a call", midCall, m_kills);
    QVERIFY2(v.passed(), verdictText(v).constData());
}

void TestReliability::commitBlockedByReader_data()
{
    QTest::addColumn<WritePath>("path");
    QTest::newRow("post") << WritePath::Post;
    QTest::newRow("append") << WritePath::Insert;
    QTest::newRow("add") << WritePath::Add;
    QTest::newRow("delete") << WritePath::Delete;
}

// Another connection that has read the file and not finished keeps a
// rollback-journal database from being committed to. The change is made
// first, the commit fails: the write must be refused, not quietly rolled
// back. (The connection does not wait here: waits are the store's test's.)
void TestReliability::commitBlockedByReader()
{
    QFETCH(WritePath, path);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(u"Member.mdb"_s);
    const QString made = makeDatabase(db, 10, u"DELETE"_s);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    Session s(db);
    s.conn.setCommandTimeout(0);
    QVERIFY2(raisedBy([&] { s.list.open(); }).isEmpty(), "cannot open the list");

    Handle reader(db);
    Handle checker(db);
    QCOMPARE(reader.exec(u"BEGIN"_s), QString());
    QCOMPARE(reader.scalar(u"SELECT count(*) FROM Groups"_s), u"10"_s); // holds the file until COMMIT
    bool open = true;
    auto release = [&] {
        if (open)
            QCOMPARE(reader.exec(u"COMMIT"_s), QString());
        open = false;
    };
    Refusal r;
    try {
        refusedWrite(s, checker, path, u"database is locked"_s, release, Deletion::Refused, &r);
    } catch (const Exception &e) {
        QFAIL(qPrintable(u"unexpected error: "_s + e.message()));
    }
    release();
    const QString integrity = checker.integrity();
    report(u"reader blocks commit, "_s + QString::fromLatin1(QTest::currentDataTag()), verdictOf(r, integrity));
    if (!QTest::currentTestFailed())
        QCOMPARE(integrity, u"ok"_s);
}

void TestReliability::fullDisk_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<WritePath>("path");
    QTest::addColumn<qint64>("free");
    // With 24 KB free a journal of a few pages fits, the new values do not:
    // writes are refused when they are committed, a delete goes through.
    // With 4 KB free not even the journal fits: everything is refused.
    const struct { WritePath path; const char *name; } paths[] = {
        {WritePath::Post, "post"}, {WritePath::Insert, "append"}, {WritePath::Add, "add"}, {WritePath::Delete, "delete"}};
    for (const char *journal : {"DELETE", "WAL"})
        for (const qint64 free : {24 * 1024, 4 * 1024})
            for (const auto &p : paths)
                QTest::addRow("%s, %s, %lld KB free", journal == QByteArray("DELETE") ? "rollback journal" : "wal",
                              p.name, free / 1024)
                    << QString::fromLatin1(journal) << p.path << free;
}

// The database on a small file system filled to a few KB free: every write
// is refused with the database's "full" text and leaves the file sound; the
// same write goes through once space is freed.
void TestReliability::fullDisk()
{
    QFETCH(QString, journal);
    QFETCH(WritePath, path);
    QFETCH(qint64, free);
    SmallDisk disk(2 * 1024 * 1024);
    if (disk.notAllowed())
        GROUPS_SKIP_OR_FAIL(disk.error());
    QVERIFY2(disk.error().isEmpty(), qPrintable(disk.error()));
    const QString db = disk.path(u"Member.mdb"_s);
    const QString made = makeDatabase(db, 20, journal);
    QVERIFY2(made.isEmpty(), qPrintable(made));

    Session s(db);
    QVERIFY2(raisedBy([&] { s.list.open(); }).isEmpty(), "cannot open the list");
    Handle checker(db);
    QCOMPARE(checker.integrity(), u"ok"_s);
    const qint64 left = disk.fill(free);
    QVERIFY2(left >= 0 && left <= free + 4096, qPrintable(u"free after filling: %1"_s.arg(left)));

    Refusal r;
    const Deletion deletion = free >= 24 * 1024 ? Deletion::Deletes : Deletion::Refused;
    QString whileFull;
    const auto freeSpace = [&] {
        whileFull = checker.integrity();
        disk.release();
    };
    try {
        refusedWrite(s, checker, path, u"database or disk is full"_s, freeSpace, deletion, &r);
    } catch (const Exception &e) {
        QFAIL(qPrintable(u"unexpected error: "_s + e.message()));
    }
    const QString integrity = checker.integrity();
    report(u"full disk, "_s + QString::fromLatin1(QTest::currentDataTag()), verdictOf(r, integrity));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(whileFull, u"ok"_s);
    QCOMPARE(integrity, u"ok"_s);
}

QTEST_GUILESS_MAIN(TestReliability)
#include "tst_reliability.moc"
