#pragma once

#include <atomic>

// How long a connection's commands wait for a lock that another session
// holds (the connection's CommandTimeout). Shared by the connection and its
// engine; read on the connection's thread. Whether the user asked to stop
// waiting belongs to the work under way (CommandJob).
class LockWait
{
public:
    // Seconds a statement waits for another session's lock.
    int timeoutSeconds() const { return m_timeout; }
    void setTimeoutSeconds(int seconds) { m_timeout = seconds < 0 ? 0 : seconds; }

private:
    std::atomic<int> m_timeout{5};
};
