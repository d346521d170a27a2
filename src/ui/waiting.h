#pragma once

namespace CommandWait {
class Pending;
}

// How the window waits for the database. The user's input waits with it,
// but the windows keep painting; once a command has not answered for a
// moment the wait cursor shows, and after a few seconds a box says so and
// offers to stop waiting ("Stop waiting", or Escape), which cancels the
// command on the database. The box stays, saying it is stopping, until the
// database has answered: what it answered is what the user is told.
namespace Waiting {

constexpr int cursorAfterMs = 250;
constexpr int boxAfterMs = 2000;

// The process's waiter (CommandWait::setWaiter). Work asked for while a
// wait is under way (a timer's, during the wait) is waited for without
// handling events.
void wait(CommandWait::Pending &pending);

} // namespace Waiting
