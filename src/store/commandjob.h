#pragma once

#include <QElapsedTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// One piece of a connection's database work, from the moment it is handed
// to the connection's thread (CommandThread) until that thread is done with
// it. Both threads hold it (a shared_ptr each): the thread that asked waits
// on it and may ask it to stop; the connection's thread runs it, reports
// the rows it has read and, before it takes the next piece, waits for a
// cancel request sent for this one to end, so that a stop never reaches a
// later command.
class CommandJob
{
public:
    // `cancel` asks the database to stop the command running on the
    // connection (may be empty); it is called from a thread of its own and
    // may take as long as the database takes to hear it.
    CommandJob(std::function<void()> work, std::function<void()> cancel);
    ~CommandJob();
    CommandJob(const CommandJob &) = delete;
    CommandJob &operator=(const CommandJob &) = delete;

    // ---- any thread
    // Whether the work has ended, with a result or an error.
    bool finished() const;
    // Blocks until the work has ended or `ms` milliseconds have passed (a
    // negative count: for as long as it takes); whether it has ended.
    bool waitFor(int ms) const;
    // Asks the database to stop the work: the command running is cancelled
    // and no further command of the work is sent. Asked once; returns at
    // once; nothing happens when the work has ended. The work still ends by
    // itself, with what the database answered.
    void stop();
    bool stopRequested() const;
    // Milliseconds since the work was handed over.
    qint64 elapsed() const;
    // Rows the work has read so far: a command that reads makes progress.
    qint64 rowsRead() const { return m_rowsRead.load(std::memory_order_relaxed); }
    // `wake` is called once the work has ended: on the connection's thread,
    // or here at once when it has ended already. Set it empty before what
    // it refers to goes; it is never called after that.
    void setWake(std::function<void()> wake);

    // ---- the thread that asked, once the work has ended
    // Returns, or raises what the work raised.
    void result();

    // ---- the connection's thread
    // Runs the work, wakes the waiter, then waits for a cancel request of
    // this work to end.
    void execute();
    // The work this thread runs now, or null (not on a connection's thread).
    static CommandJob *current();
    void setRowsRead(qint64 rows) { m_rowsRead.store(rows, std::memory_order_relaxed); }

private:
    std::packaged_task<void()> m_task;
    std::future<void> m_future;
    std::function<void()> m_cancel;
    QElapsedTimer m_clock;
    std::atomic<qint64> m_rowsRead{0};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    bool m_started = false;
    bool m_finished = false;
    bool m_stopRequested = false;
    std::function<void()> m_wake;
    std::thread m_canceller;
};
