// stress_writer DB SEED SECONDS PREFIX [MAX_OPS]
//
// One writer of the reliability tests: for SECONDS (or MAX_OPS operations)
// it changes the table Groups of the database DB through the store, the way
// the main window does, in a random mix seeded with SEED:
//   add     an INSERT run with execSQL, like the Add button
//   post    the list's edit + a new Remark + post on a random row
//   insert  the list's append + a new GroupName + post
//   delete  deleteRecord of a row this run created
// Every name and Remark it writes starts with PREFIX and is never written
// twice. Each operation prints one line before the call and one after, and
// flushes both, so that a reader of the log knows what was acknowledged even
// if the process is killed:
//   try add NAME               ack add NAME                fail add NAME :: MESSAGE
//   try post ID NAME TOKEN FROM   ack post ID NAME TOKEN FROM   fail post ID NAME TOKEN FROM :: MESSAGE
//   try insert NAME            ack insert ID NAME          fail insert NAME :: MESSAGE
//   try delete ID NAME         ack delete ID NAME          fail delete ID NAME :: MESSAGE
// FROM is the Remark the row held when it was read; it and the names of
// rows read from the table are percent-encoded, "-" stands for NULL. A
// "fail" line means the call raised an error; reading the list again may
// fail too ("fail open :: MESSAGE") and changes nothing. The last line of a
// run that ended by itself is "end".

#include "store/connection.h"
#include "store/errors.h"
#include "store/query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <cstdio>

namespace {

void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// A message on one line.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString encoded(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("-");
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString()));
}

class Writer
{
public:
    Writer(const QString &path, quint32 seed, QString prefix)
        : m_rng(seed), m_prefix(std::move(prefix))
    {
        m_conn.setConnectionString(
            QStringLiteral("Provider=SQLite;Data Source=%1;Persist Security Info=False").arg(path));
        m_list.setObjectName(QStringLiteral("ListQR"));
        m_list.setConnection(&m_conn);
        m_list.SQL().add(QStringLiteral("SELECT * FROM Groups"));
        m_add.setObjectName(QStringLiteral("AddQR"));
        m_add.setConnection(&m_conn);
        m_add.SQL().add(QStringLiteral("INSERT INTO Groups(GroupName) VALUES(:GroupName)"));
        m_add.parameters().append(TParameter{QStringLiteral("GroupName"), QVariant()});
    }

    void run(qint64 milliseconds, qint64 maxOps)
    {
        QElapsedTimer clock;
        clock.start();
        for (qint64 done = 0; done < maxOps && clock.elapsed() < milliseconds; ++done) {
            if (!listOpen())
                continue;
            const int pick = int(m_rng.bounded(100));
            if (pick < 25)
                add();
            else if (pick < 60)
                post();
            else if (pick < 85)
                insert();
            else
                remove();
            // Now and then read the list again to see the other writers' rows.
            if (m_stale || m_rng.bounded(20) == 0)
                reopen();
        }
        say(QStringLiteral("end"));
    }

private:
    QString nextName(const char *kind) { return m_prefix + QLatin1Char('-') + QLatin1String(kind) + QString::number(++m_seq); }

    bool listOpen()
    {
        if (m_list.active())
            return true;
        try {
            m_list.open();
            m_stale = false;
            return true;
        } catch (const Exception &e) {
            say(QStringLiteral("fail open :: ") + oneLine(e.message()));
            QThread::msleep(20);
            return false;
        }
    }

    void reopen()
    {
        // A row left in editing would be posted by close(): drop it first,
        // every write this program makes is one it logged.
        m_list.cancel();
        m_list.close();
        listOpen();
    }

    void failed(const QString &what, const Exception &e)
    {
        say(QStringLiteral("fail ") + what + QStringLiteral(" :: ") + oneLine(e.message()));
        m_list.cancel();
        m_stale = true;
    }

    void add()
    {
        const QString name = nextName("a");
        say(QStringLiteral("try add ") + name);
        try {
            m_add.paramByName(QStringLiteral("GroupName")).value = name;
            m_add.execSQL();
            say(QStringLiteral("ack add ") + name);
            m_own.insert(name);
        } catch (const Exception &e) {
            failed(QStringLiteral("add ") + name, e);
        }
    }

    void post()
    {
        const int count = m_list.recordCount();
        if (count == 0)
            return insert();
        m_list.first();
        m_list.moveBy(int(m_rng.bounded(count)));
        const QString id = m_list.fieldByName(QStringLiteral("ID"))->asString();
        const QString name = encoded(m_list.fieldByName(QStringLiteral("GroupName"))->value());
        const QString from = encoded(m_list.fieldByName(QStringLiteral("Remark"))->value());
        const QString token = nextName("t");
        const QString what = QStringLiteral("post %1 %2 %3 %4").arg(id, name, token, from);
        say(QStringLiteral("try ") + what);
        try {
            m_list.edit();
            m_list.fieldByName(QStringLiteral("Remark"))->setValue(token);
            m_list.post();
            say(QStringLiteral("ack ") + what);
        } catch (const Exception &e) {
            failed(what, e);
        }
    }

    void insert()
    {
        const QString name = nextName("i");
        say(QStringLiteral("try insert ") + name);
        try {
            m_list.append();
            m_list.fieldByName(QStringLiteral("GroupName"))->setValue(name);
            m_list.post();
            const QString id = m_list.fieldByName(QStringLiteral("ID"))->asString();
            say(QStringLiteral("ack insert %1 %2").arg(id, name));
            m_own.insert(name);
        } catch (const Exception &e) {
            failed(QStringLiteral("insert ") + name, e);
        }
    }

    void remove()
    {
        const int nameField = m_list.fieldByName(QStringLiteral("GroupName"))->fieldNo();
        QList<int> mine;
        for (int pos = 0; pos < m_list.recordCount(); ++pos)
            if (m_own.contains(m_list.rowValue(pos, nameField).toString()))
                mine.append(pos);
        if (mine.isEmpty())
            return add();
        m_list.first();
        m_list.moveBy(mine[int(m_rng.bounded(int(mine.size())))]);
        const QString id = m_list.fieldByName(QStringLiteral("ID"))->asString();
        const QString name = m_list.fieldByName(QStringLiteral("GroupName"))->asString();
        const QString what = QStringLiteral("delete %1 %2").arg(id, encoded(name));
        say(QStringLiteral("try ") + what);
        try {
            m_list.deleteRecord();
            say(QStringLiteral("ack ") + what);
            m_own.remove(name);
        } catch (const Exception &e) {
            failed(what, e);
        }
    }

    QRandomGenerator m_rng;
    QString m_prefix;
    qint64 m_seq = 0;
    bool m_stale = false;
    QSet<QString> m_own; // names this run stored and has not deleted
    TADOConnection m_conn;
    TADOQuery m_list;
    TADOQuery m_add;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = args.size() == 5 || args.size() == 6;
    const quint32 seed = ok ? args[2].toUInt(&ok) : 0;
    double seconds = 0;
    if (ok)
        seconds = args[3].toDouble(&ok);
    qint64 maxOps = std::numeric_limits<qint64>::max();
    if (ok && args.size() == 6)
        maxOps = args[5].toLongLong(&ok);
    if (!ok || args[4].isEmpty() || args[4].contains(QLatin1Char(' '))) {
        std::fputs("usage: stress_writer DB SEED SECONDS PREFIX [MAX_OPS]\n", stderr);
        return 2;
    }
    try {
        Writer writer(args[1], seed, args[4]);
        writer.run(qint64(seconds * 1000), maxOps);
    } catch (const Exception &e) {
        std::fprintf(stderr, "stress_writer: %s\n", e.what());
        return 3;
    }
    return 0;
}
