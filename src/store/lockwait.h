#pragma once

#include <atomic>

// How a connection's commands wait: for how long a lock that another
// session holds (the connection's CommandTimeout), and whether the user
// asked to stop waiting. Shared by the connection and its engine; the stop
// flag is set from the thread that waits for the work (CommandWait) and
// read on the connection's own.
class LockWait
{
public:
    // Seconds a statement waits for another session's lock.
    int timeoutSeconds() const { return m_timeout; }
    void setTimeoutSeconds(int seconds) { m_timeout = seconds < 0 ? 0 : seconds; }

    // The user asked to stop waiting for the work under way: no further
    // command is sent, a lock wait ends now.
    bool stopRequested() const { return m_stop.load(); }
    void requestStop() { m_stop.store(true); }
    // A new piece of work starts.
    void clearStop() { m_stop.store(false); }

private:
    std::atomic<int> m_timeout{5};
    std::atomic<bool> m_stop{false};
};
