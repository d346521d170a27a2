#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The thread one connection's database work runs on, one piece at a time.
// The connection's Qt SQL handle is made, used and closed on it only, so
// that a command the database takes its time over (a lock held by another
// session, a commit waiting for a standby, a server that does not answer)
// never holds up the thread that asked: that thread waits as CommandWait
// says, and may ask the database to stop.
class CommandThread
{
public:
    CommandThread();
    // Waits for the work handed over to be done.
    ~CommandThread();
    CommandThread(const CommandThread &) = delete;
    CommandThread &operator=(const CommandThread &) = delete;

    // Whether the caller runs on this thread.
    bool isCurrent() const;
    // Runs `work` on this thread and returns when it is done, raising what
    // it raised; the caller waits as CommandWait::wait says, and `stop`
    // asks the database to stop the work (any thread). On this thread
    // itself (work within work), `work` runs directly.
    void run(const std::function<void()> &work, std::function<void()> stop);
    // The same without a waiter and without a way to stop: for work that
    // never waits long (closing), where handling events is out of place.
    void runBlocking(const std::function<void()> &work);

private:
    struct Job;
    void loop();
    void hand(const std::function<void()> &work, bool useWaiter, std::function<void()> stop);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job *> m_jobs;
    bool m_quit = false;
    std::thread m_thread;
};
