#pragma once

class CommandJob;

// How the window waits for the database. The windows keep painting and
// everything the user asks meanwhile is held and handled afterwards, in
// order (InputOrder). A command that has not answered after a moment shows
// the wait cursor. One that is blocked (a lock another user holds, a
// standby that does not confirm, a server that does not answer) shows,
// after a few seconds, a box saying so; one that makes progress (reading
// rows) shows a box with the rows read so far only once it has run for
// longer. The box offers Stop, which cancels the command on the database:
// a click on it, or Ctrl+Break, which no other part of the window uses, so
// that keys typed ahead never stop a command. The box never takes the
// focus; it stays, saying it is stopping, until the database has answered,
// and what it answered is what the user is told.
namespace Waiting {

constexpr int cursorAfterMs = 250;
// A blocked command.
constexpr int boxAfterMs = 2000;
// A command that reads rows (QProgressDialog's minimum duration).
constexpr int progressAfterMs = 4000;

// The process's waiter (CommandWait::setWaiter). Work asked for while a
// wait is under way is waited for without handling events.
void wait(CommandJob &job);

// The wait cursor goes now, if it shows: a box that waits for the user is
// up. The next command that waits shows it again.
void endWaitCursor();

} // namespace Waiting
