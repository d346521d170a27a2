// The connection's command thread and its jobs, on their own: what a piece
// of work hands back, how it is stopped, and that the thread that asked
// never goes on while the work may still use its stack.
#include "store/commandjob.h"
#include "store/commandthread.h"
#include "store/commandwait.h"
#include "store/errors.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

class TestCommandThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { CommandWait::setWaiter({}); }
    void errorComesBackWithItsKind();
    void workWithinWorkRunsDirectly();
    void queuedWorkRunsBeforeTheThreadEnds();
    void throwingWaiterWaitsForTheWork();
    void stopReachesOnlyItsOwnJob();
    void waiterIsWokenWhenItsJobEnds();
};

// An error of the work comes back to the caller as what it was; the work
// ran on the thread, not on the caller's.
void TestCommandThread::errorComesBackWithItsKind()
{
    CommandThread thread;
    std::thread::id ranOn;
    try {
        thread.run([&] {
            ranOn = std::this_thread::get_id();
            throw EDatabaseError(QStringLiteral("database is locked"));
        }, {});
        QFAIL("nothing was raised");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("database is locked"));
    }
    QVERIFY(ranOn != std::this_thread::get_id());
    QVERIFY(ranOn != std::thread::id());
    // The thread goes on after an error.
    int value = 0;
    thread.run([&] { value = 7; }, {});
    QCOMPARE(value, 7);
}

// Work that asks for work runs it at once, on the same thread, in the same
// job: it cannot wait for itself.
void TestCommandThread::workWithinWorkRunsDirectly()
{
    CommandThread thread;
    QList<int> order;
    const CommandJob *outer = nullptr, *inner = nullptr;
    thread.run([&] {
        order << 1;
        outer = CommandJob::current();
        QVERIFY(thread.isCurrent());
        thread.run([&] {
            order << 2;
            inner = CommandJob::current();
        }, {});
        order << 3;
    }, {});
    QCOMPARE(order, (QList<int>{1, 2, 3}));
    QVERIFY(outer);
    QCOMPARE(inner, outer);
    QVERIFY(!thread.isCurrent());
    QCOMPARE(CommandJob::current(), nullptr);
}

// The thread ends only once every piece handed to it has run: callers on
// other threads get their results.
void TestCommandThread::queuedWorkRunsBeforeTheThreadEnds()
{
    std::atomic<bool> release{false};
    std::atomic<int> done{0};
    std::atomic<bool> firstRunning{false};
    auto thread = std::make_unique<CommandThread>();
    std::thread first([&] {
        thread->run([&] {
            firstRunning = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
            ++done;
        }, {}, CommandThread::Wait::Blocked);
    });
    while (!firstRunning)
        std::this_thread::sleep_for(1ms);
    std::thread second([&] {
        thread->run([&] { ++done; }, {}, CommandThread::Wait::Blocked);
    });
    while (thread->queued() == 0)
        std::this_thread::sleep_for(1ms);
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        release = true;
    });
    thread.reset();
    QCOMPARE(done.load(), 2);
    first.join();
    second.join();
    releaser.join();
}

// A waiter that raises (a window that cannot be made) does not let the
// caller unwind while the work runs: the work uses the caller's stack.
void TestCommandThread::throwingWaiterWaitsForTheWork()
{
    CommandThread thread;
    CommandWait::setWaiter([](CommandJob &) { throw std::runtime_error("no window for the wait"); });
    std::atomic<bool> workEnded{false};
    bool endedBeforeUnwinding = false;
    try {
        int onTheStack = 0;
        thread.run([&] {
            std::this_thread::sleep_for(200ms);
            onTheStack = 1;
            workEnded = true;
        }, {});
        QFAIL("the waiter's error was lost");
    } catch (const std::runtime_error &) {
        endedBeforeUnwinding = workEnded;
    }
    QVERIFY(endedBeforeUnwinding);
}

// A stop asked for one job cancels that job and no other: the next job is
// not started before the cancel request has ended, and does not see the
// stop. A stop asked after a job ended sends nothing.
void TestCommandThread::stopReachesOnlyItsOwnJob()
{
    CommandThread thread;
    std::atomic<qint64> cancelEndedAt{-1};
    std::atomic<int> cancels{0};
    QElapsedTimer clock;
    clock.start();
    // A slow cancel request, as a server's over a network.
    const auto cancel = [&] {
        ++cancels;
        std::this_thread::sleep_for(300ms);
        cancelEndedAt = clock.elapsed();
    };
    CommandWait::setWaiter([](CommandJob &job) {
        job.waitFor(50);
        job.stop();
        job.stop(); // asked once
    });
    bool firstSawStop = false;
    thread.run([&] {
        while (!CommandJob::current()->stopRequested())
            std::this_thread::sleep_for(1ms);
        firstSawStop = true;
    }, cancel);
    QVERIFY(firstSawStop);
    // The cancel request runs on a thread of its own, which may not have
    // begun yet: it is counted once the next job has started.

    // The next job, handed over at once, starts after the cancel ended.
    CommandWait::setWaiter({});
    qint64 secondStartedAt = -1;
    bool secondSawStop = true;
    thread.run([&] {
        secondStartedAt = clock.elapsed();
        secondSawStop = CommandJob::current()->stopRequested();
    }, cancel);
    QVERIFY(cancelEndedAt >= 0);
    QCOMPARE(cancels.load(), 1); // asked for twice, sent once
    QVERIFY2(secondStartedAt >= cancelEndedAt,
             qPrintable(QStringLiteral("started %1, cancel ended %2").arg(secondStartedAt).arg(cancelEndedAt.load())));
    QVERIFY(!secondSawStop);

    // A stop of work still queued behind another's sends no cancel request:
    // that would reach the other's command. The flag stops it before it
    // starts.
    CommandWait::setWaiter({});
    std::atomic<bool> release{false}, firstRunning{false};
    std::thread other([&] {
        thread.run([&] {
            firstRunning = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
        }, cancel, CommandThread::Wait::Blocked);
    });
    while (!firstRunning)
        std::this_thread::sleep_for(1ms);
    bool queuedSawStop = false;
    CommandWait::setWaiter([&](CommandJob &job) {
        job.stop();
        release = true;
    });
    thread.run([&] { queuedSawStop = CommandJob::current()->stopRequested(); }, cancel);
    other.join();
    QVERIFY(queuedSawStop);
    QCOMPARE(cancels.load(), 1);

    // A stop after the work ended sends no cancel request.
    CommandWait::setWaiter([](CommandJob &job) {
        job.waitFor(-1);
        job.stop();
        QVERIFY(!job.stopRequested());
    });
    thread.run([] {}, cancel);
    QCOMPARE(cancels.load(), 1);
}

// The waiter hears of the end at once, without looking: a wake set before
// the end is called once; one set after it, at once.
void TestCommandThread::waiterIsWokenWhenItsJobEnds()
{
    CommandThread thread;
    std::atomic<int> woken{0};
    std::atomic<qint64> wokenAfter{-1};
    QElapsedTimer clock;
    CommandWait::setWaiter([&](CommandJob &job) {
        clock.start();
        job.setWake([&] {
            ++woken;
            wokenAfter = clock.elapsed();
        });
        job.waitFor(-1);
        job.setWake([&] { ++woken; });
    });
    thread.run([] { std::this_thread::sleep_for(150ms); }, {});
    QCOMPARE(woken.load(), 2);
    QVERIFY(wokenAfter >= 140);
}

QTEST_GUILESS_MAIN(TestCommandThread)
#include "tst_commandthread.moc"
