#pragma once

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
bool guarded(const std::function<void()> &body);

} // namespace Guard
