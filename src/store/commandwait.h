#pragma once

#include <functional>

class CommandJob;

// How the thread that asked for database work waits for it. A connection
// runs its commands on a thread of its own (CommandThread) and hands the
// asking thread the CommandJob to wait on. The process may install a
// waiter: the application's keeps the window painting and the user's input
// in order, shows the wait cursor after a moment and offers a way out.
// Without one the asking thread simply blocks until the work has ended.
namespace CommandWait {

using Waiter = std::function<void(CommandJob &job)>;
// The process's waiter; an empty one restores blocking.
void setWaiter(Waiter waiter);
// Waits for `job` as the process's waiter does. Returns once the work has
// ended, or raises what the waiter raised (the work may still run then).
void wait(CommandJob &job);

} // namespace CommandWait
