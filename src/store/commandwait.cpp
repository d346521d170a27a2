#include "commandwait.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace CommandWait {

struct Pending::State
{
    std::function<void()> stop;
    QElapsedTimer clock;
    std::atomic<bool> stopRequested{false};
    mutable std::mutex mutex;
    mutable std::condition_variable done;
    bool finished = false;
    std::exception_ptr error;
};

Pending::Pending(std::function<void()> stop) : m_state(std::make_shared<State>())
{
    m_state->stop = std::move(stop);
    m_state->clock.start();
}

Pending::~Pending() = default;

bool Pending::finished() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->finished;
}

bool Pending::waitFor(int ms) const
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    const auto isFinished = [this] { return m_state->finished; };
    if (ms < 0) {
        m_state->done.wait(lock, isFinished);
        return true;
    }
    return m_state->done.wait_for(lock, std::chrono::milliseconds(ms), isFinished);
}

void Pending::stop()
{
    if (m_state->stopRequested.exchange(true) || finished())
        return;
    if (m_state->stop)
        m_state->stop();
}

bool Pending::stopRequested() const
{
    return m_state->stopRequested;
}

qint64 Pending::elapsed() const
{
    return m_state->clock.elapsed();
}

void Pending::finish(std::exception_ptr error)
{
    // The waiting thread may see the work finished, return and destroy
    // this Pending before notify_all() is through: the state is held here
    // until then.
    const std::shared_ptr<State> state = m_state;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->error = std::move(error);
        state->finished = true;
    }
    state->done.notify_all();
}

std::exception_ptr Pending::error() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->error;
}

namespace {

Waiter &waiterSlot()
{
    static Waiter waiter;
    return waiter;
}

Teller &tellerSlot()
{
    static Teller teller;
    return teller;
}

} // namespace

void setWaiter(Waiter waiter)
{
    waiterSlot() = std::move(waiter);
}

void wait(Pending &pending)
{
    if (waiterSlot())
        waiterSlot()(pending);
    // Whatever the waiter did, the work is over before the caller goes on.
    pending.waitFor(-1);
}

void setTeller(Teller teller)
{
    tellerSlot() = std::move(teller);
}

void tell(const QString &text)
{
    if (tellerSlot())
        tellerSlot()(text);
    else
        qWarning("%s", qPrintable(text));
}

} // namespace CommandWait
