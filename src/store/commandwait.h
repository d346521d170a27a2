#pragma once

#include <QString>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <memory>

// How the thread that asked for database work waits for it. A connection
// runs its commands on a thread of its own (CommandThread) and hands the
// asking thread a Pending to wait on. The process may install a waiter:
// the application's shows the wait cursor after a moment, keeps the window
// painting and offers a way out after a few seconds. Without one the
// asking thread simply blocks until the work is done.
namespace CommandWait {

// One piece of work handed to a connection's thread.
class Pending
{
public:
    // `stop` asks the database to stop the work (CommandWait::Pending::stop).
    explicit Pending(std::function<void()> stop);
    ~Pending();
    Pending(const Pending &) = delete;
    Pending &operator=(const Pending &) = delete;

    // Whether the work is done. Any thread.
    bool finished() const;
    // Blocks until the work is done or `ms` milliseconds have passed (a
    // negative count: for as long as it takes); whether it is done.
    bool waitFor(int ms) const;
    // Asks the database to stop: the command running is cancelled and no
    // further command of the work is sent. Returns at once; the work still
    // ends by itself, with what the database answered. Any thread.
    void stop();
    bool stopRequested() const;
    // Milliseconds since the work was handed over.
    qint64 elapsed() const;

    // For the connection's thread: the work is over, with the error it
    // raised (null: none). The last thing that thread does with it.
    void finish(std::exception_ptr error);
    std::exception_ptr error() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

using Waiter = std::function<void(Pending &pending)>;
// The process's waiter; an empty one restores blocking.
void setWaiter(Waiter waiter);
// Waits for `pending` as the process's waiter does; returns only once the
// work is done.
void wait(Pending &pending);

// What a database said of a command that succeeded and the user must hear
// (a change stored, but not confirmed by a standby): the process's teller
// shows it on the asking thread. Without one it goes to the log.
using Teller = std::function<void(const QString &text)>;
void setTeller(Teller teller);
void tell(const QString &text);

} // namespace CommandWait
