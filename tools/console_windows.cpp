#include "console.h"

#include <cstdio>
#include <io.h>
#include <windows.h>

namespace Console {

namespace {

HANDLE input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

// What Ctrl+C, Ctrl+Break or closing the console calls while work runs;
// the handler is called on a thread of its own.
std::function<void()> *stopping = nullptr;
volatile LONG stopRequested = 0;

BOOL WINAPI onControl(DWORD)
{
    InterlockedExchange(&stopRequested, 1);
    if (stopping)
        (*stopping)();
    return TRUE;
}

// The echo as it was: put back by Ctrl+C too.
DWORD typing = 0;
BOOL WINAPI restoreEcho(DWORD)
{
    SetConsoleMode(input(), typing);
    return FALSE; // and end the program as Ctrl+C does
}

} // namespace

bool inputIsTerminal()
{
    return _isatty(_fileno(stdin));
}

bool errorIsTerminal()
{
    DWORD mode = 0;
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (!_isatty(_fileno(stderr)) || !GetConsoleMode(error, &mode))
        return false;
    SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

QByteArray readSecretLine()
{
    DWORD mode = 0;
    const bool terminal = inputIsTerminal() && GetConsoleMode(input(), &mode);
    if (terminal) {
        typing = mode;
        SetConsoleCtrlHandler(restoreEcho, TRUE);
        SetConsoleMode(input(), mode & ~DWORD(ENABLE_ECHO_INPUT));
    }
    QByteArray line;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.append(char(c));
    if (terminal) {
        SetConsoleMode(input(), mode);
        SetConsoleCtrlHandler(restoreEcho, FALSE);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool runStoppable(const std::function<void()> &work, const std::function<void()> &stop)
{
    std::function<void()> call = stop;
    stopping = &call;
    SetConsoleCtrlHandler(onControl, TRUE);
    work();
    SetConsoleCtrlHandler(onControl, FALSE);
    stopping = nullptr;
    return InterlockedCompareExchange(&stopRequested, 0, 0) != 0;
}

} // namespace Console
