#include "commandthread.h"
#include "commandwait.h"

struct CommandThread::Job
{
    const std::function<void()> *work;
    CommandWait::Pending *pending;
};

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

void CommandThread::run(const std::function<void()> &work, std::function<void()> stop)
{
    hand(work, true, std::move(stop));
}

void CommandThread::runBlocking(const std::function<void()> &work)
{
    hand(work, false, {});
}

void CommandThread::hand(const std::function<void()> &work, bool useWaiter, std::function<void()> stop)
{
    if (isCurrent()) {
        work();
        return;
    }
    CommandWait::Pending pending(std::move(stop));
    Job job{&work, &pending};
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(&job);
    }
    m_wake.notify_one();
    // Returns only once the job is done: `work` and `pending` live until then.
    if (useWaiter)
        CommandWait::wait(pending);
    else
        pending.waitFor(-1);
    if (const std::exception_ptr error = pending.error())
        std::rethrow_exception(error);
}

void CommandThread::loop()
{
    for (;;) {
        Job *job = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        std::exception_ptr error;
        try {
            (*job->work)();
        } catch (...) {
            error = std::current_exception();
        }
        job->pending->finish(error);
    }
}
