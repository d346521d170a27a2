#include "commandwait.h"
#include "commandjob.h"

namespace CommandWait {

namespace {

Waiter &waiterSlot()
{
    static Waiter waiter;
    return waiter;
}

} // namespace

void setWaiter(Waiter waiter)
{
    waiterSlot() = std::move(waiter);
}

void wait(CommandJob &job)
{
    if (waiterSlot())
        waiterSlot()(job);
    // Whatever the waiter did, the work is over before the caller goes on.
    job.waitFor(-1);
}

} // namespace CommandWait
