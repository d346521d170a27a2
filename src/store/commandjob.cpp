#include "commandjob.h"

namespace {
thread_local CommandJob *currentJob = nullptr;
}

CommandJob::CommandJob(std::function<void()> work, std::function<void()> cancel)
    : m_task(std::move(work)), m_future(m_task.get_future()), m_cancel(std::move(cancel))
{
    m_clock.start();
}

CommandJob::~CommandJob()
{
    // execute() joins it; a job that never ran has none.
    if (m_canceller.joinable())
        m_canceller.join();
}

bool CommandJob::finished() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

bool CommandJob::waitFor(int ms) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ended = [this] { return m_finished; };
    if (ms < 0) {
        m_ended.wait(lock, ended);
        return true;
    }
    return m_ended.wait_for(lock, std::chrono::milliseconds(ms), ended);
}

void CommandJob::stop()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopRequested || m_finished)
        return;
    m_stopRequested = true;
    // Sent only while the work runs (one still queued is stopped by the
    // flag before its first command); execute() waits for it before the
    // connection's thread goes on.
    if (m_cancel && m_started)
        m_canceller = std::thread(m_cancel);
}

bool CommandJob::stopRequested() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopRequested;
}

qint64 CommandJob::elapsed() const
{
    return m_clock.elapsed();
}

void CommandJob::setWake(std::function<void()> wake)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_wake = std::move(wake);
    if (m_finished && m_wake)
        std::exchange(m_wake, nullptr)();
}

void CommandJob::result()
{
    m_future.get();
}

void CommandJob::execute()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_started = true;
    }
    currentJob = this;
    m_task();
    currentJob = nullptr;
    std::thread canceller;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        // Under the lock: whoever set the wake cannot take it back halfway.
        if (m_wake)
            std::exchange(m_wake, nullptr)();
        canceller = std::move(m_canceller);
    }
    m_ended.notify_all();
    // A cancel request still on its way would reach the next command.
    if (canceller.joinable())
        canceller.join();
}

CommandJob *CommandJob::current()
{
    return currentJob;
}
