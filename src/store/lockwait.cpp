/*
 * Tells one observer, shared by the whole program, when work starts to wait for a lock and when
 * that wait is over. The wait lasts until the last Operation on the LockWait ends.
 */
#include "lockwait.h"

namespace {

LockWait::Observer &observerSlot()
{
    static LockWait::Observer observer;
    return observer;
}

void tell(bool waiting) noexcept
{
    // Called from inside a database's wait callback: nothing may escape.
    try {
        if (observerSlot())
            observerSlot()(waiting);
    } catch (...) {
    }
}

} // namespace

void LockWait::setObserver(Observer observer)
{
    observerSlot() = std::move(observer);
}

LockWait::Observer LockWait::observer()
{
    return observerSlot();
}

void LockWait::waitStarted() noexcept
{
    if (m_waiting || m_operations == 0)
        return;
    m_waiting = true;
    tell(true);
}

LockWait::Operation::Operation(std::shared_ptr<LockWait> wait) : m_wait(std::move(wait))
{
    if (m_wait)
        ++m_wait->m_operations;
}

LockWait::Operation::~Operation()
{
    // Nested operations report once: going from 2 to 1 leaves the wait standing, going to 0 ends
    // it.
    if (!m_wait || --m_wait->m_operations > 0 || !m_wait->m_waiting)
        return;
    m_wait->m_waiting = false;
    tell(false);
}
