#include "console.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace Console {

namespace {

// The terminal as it was before the echo was turned off: put back by
// Ctrl+C too.
termios typing{};
void restoreTerminal(int sig)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &typing);
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

bool inputIsTerminal()
{
    return isatty(STDIN_FILENO);
}

bool errorIsTerminal()
{
    return isatty(STDERR_FILENO);
}

QByteArray readSecretLine()
{
    const bool terminal = inputIsTerminal();
    termios saved{};
    if (terminal) {
        tcgetattr(STDIN_FILENO, &saved);
        typing = saved;
        signal(SIGINT, restoreTerminal);
        signal(SIGTERM, restoreTerminal);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.append(char(c));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool runStoppable(const std::function<void()> &work, const std::function<void()> &stop)
{
    // The work runs on a thread of its own while this one waits for a
    // signal. The signals are blocked before any thread starts, so that
    // only this thread takes them; SIGUSR1 says the work is done.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const pthread_t waiting = pthread_self();
    std::thread worker([&] {
        work();
        pthread_kill(waiting, SIGUSR1);
    });
    bool stopped = false;
    for (int sig = 0; sig != SIGUSR1;) {
        if (sigwait(&signals, &sig) != 0)
            break;
        if (sig != SIGUSR1) {
            stopped = true;
            stop();
        }
    }
    worker.join();
    return stopped;
}

} // namespace Console
