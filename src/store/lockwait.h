#pragma once

#include <functional>
#include <memory>

// How a connection waits for a lock that another session holds: for how
// long (the connection's CommandTimeout), and who is told. The observer is
// one for the process (the application shows the wait cursor with it): it
// hears `true` when a statement of an operation starts waiting and `false`
// when that operation is over. Engines call waitStarted() from wherever
// their database reports the wait.
class LockWait
{
public:
    using Observer = std::function<void(bool waiting)>;
    static void setObserver(Observer observer);
    static Observer observer();

    // Seconds a statement waits for another session's lock.
    int timeoutSeconds() const { return m_timeout; }
    void setTimeoutSeconds(int seconds) { m_timeout = seconds < 0 ? 0 : seconds; }

    // A statement of the current operation waits for a lock. Only the first
    // wait of an operation is told, and only inside one.
    void waitStarted() noexcept;

    // One database operation the user waits for (opening, reading, a
    // write); a wait that starts inside it is told over when the outermost
    // one ends. Holds the LockWait alive, so the connection may go first.
    class Operation
    {
    public:
        explicit Operation(std::shared_ptr<LockWait> wait);
        ~Operation();
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        std::shared_ptr<LockWait> m_wait;
    };

private:
    int m_timeout = 5;
    int m_operations = 0;
    bool m_waiting = false;
};
