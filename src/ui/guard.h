#pragma once

#include "store/connection.h"

#include <QString>
#include <exception>
#include <functional>

// Where our handlers meet Qt: an event handler or slot of ours runs its
// body through guarded(), which hands an error to the reporter instead of
// letting it unwind into Qt (the form reader reports a component's failure
// to open the same way). The application installs the reporter that shows
// the error box, and catches in its notify() whatever escapes elsewhere;
// tests may install their own reporter.
namespace Guard {

using Reporter = std::function<void(const std::exception &)>;

void setReporter(Reporter reporter);

// Shows an error through the reporter (a warning on stderr without one).
void report(const std::exception &error);

// Runs `body`; an error it raises is reported, and guarded() returns false.
// Notes told meanwhile are shown once the outermost body is over.
bool guarded(const std::function<void()> &body);

// Something the user must hear that is no error (a change stored with a
// reservation): shown through the note reporter once the outermost
// guarded() body is over, or at once outside one (a warning on stderr
// without a reporter).
void note(const QString &text);
using NoteReporter = std::function<void(const QString &)>;
void setNoteReporter(NoteReporter reporter);

// A server's warning with a command that succeeded, as a note in the
// program's words followed by the server's.
void noteServerWarning(TADOConnection::Warning kind, const QString &serverText);

} // namespace Guard
