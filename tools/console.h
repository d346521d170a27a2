#pragma once

#include <QByteArray>
#include <functional>

// What groups-initdb asks of the terminal it runs in, where POSIX systems
// and Windows differ: console_posix.cpp, console_windows.cpp.
namespace Console {

// Whether standard input, standard error is a terminal. For standard
// error, one that shows "\r" and "\x1b[K" as a terminal does (a Windows
// console is asked to).
bool inputIsTerminal();
bool errorIsTerminal();

// One line of standard input, without its end; on a terminal, read with
// the echo off, which Ctrl+C puts back before it ends the program.
QByteArray readSecretLine();

// Runs `work` while Ctrl+C, or a request to end the program (SIGTERM; a
// console closed), calls `stop` instead of ending it; returns once `work`
// has returned, with whether such a request came.
bool runStoppable(const std::function<void()> &work, const std::function<void()> &stop);

} // namespace Console
