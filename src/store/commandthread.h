#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CommandJob;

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
    // Runs the work handed over already, then ends.
    ~CommandThread();
    CommandThread(const CommandThread &) = delete;
    CommandThread &operator=(const CommandThread &) = delete;

    // Whether the caller runs on this thread.
    bool isCurrent() const;
    // Pieces of work handed over and not yet started.
    std::size_t queued() const;

    enum class Wait {
        Shown,  // as CommandWait::wait says: the process's waiter
        Blocked // without a waiter: for work that never waits long (closing)
    };
    // Runs `work` on this thread and returns once it has ended, raising what
    // it raised; `cancel` asks the database to stop it (CommandJob). The
    // caller never returns, nor unwinds, before the work has ended: the work
    // may use what lives on the caller's stack. On this thread itself (work
    // within work), `work` runs directly. `stopped` (when given) receives
    // whether a stop was asked before the work ended, also when it raised.
    void run(std::function<void()> work, std::function<void()> cancel, Wait wait = Wait::Shown,
             bool *stopped = nullptr);

private:
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<CommandJob>> m_jobs;
    bool m_quit = false;
    std::thread m_thread;
};
