#include "commandthread.h"
#include "commandjob.h"
#include "commandwait.h"

CommandThread::CommandThread() : m_thread([this] { loop(); })
{
}

CommandThread::~CommandThread()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

bool CommandThread::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

std::size_t CommandThread::queued() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size();
}

void CommandThread::run(std::function<void()> work, std::function<void()> cancel, Wait wait, bool *stopped)
{
    if (isCurrent()) {
        work();
        return;
    }
    const auto job = std::make_shared<CommandJob>(std::move(work), std::move(cancel));
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(job);
    }
    m_wake.notify_one();
    if (wait == Wait::Shown) {
        try {
            CommandWait::wait(*job);
        } catch (...) {
            // The work may use the caller's stack: it ends before that goes.
            job->waitFor(-1);
            if (stopped)
                *stopped = job->stopRequested();
            throw;
        }
    }
    job->waitFor(-1);
    // Asked up to the moment the work ended: a stop that came just after
    // its last command still came while the user waited for it.
    if (stopped)
        *stopped = job->stopRequested();
    job->result();
}

void CommandThread::loop()
{
    for (;;) {
        std::shared_ptr<CommandJob> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            // Quitting alone does not end the loop: with two jobs still queued, both run first.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job->execute();
    }
}
