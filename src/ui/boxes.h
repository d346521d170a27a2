#pragma once

#include <QString>

class QMessageBox;

// How the program's message boxes show: the error display's, a note's and
// the grid's question alike.
namespace Boxes {

// Shows `box` and returns the user's answer (QMessageBox::exec). A box that
// waits for the user is never under the wait cursor, is at least as wide as
// its caption needs, and is answered only by what the user gives once it
// shows (InputOrder::BoxShows): what the user gave while the database
// worked, and was still held, is dropped, and the box says how many keys
// and clicks that was, in a paragraph after its own text.
int ask(QMessageBox &box);

// The sentence that says so, in the user's language.
QString droppedText(int dropped);

} // namespace Boxes
