#pragma once

#include <functional>
#include <memory>

class QWindow;

// Keeps what the user asks for in the order it was asked, while the
// database works. The program runs one command at a time on its one
// window thread; a command that waits for the database keeps that thread
// in a loop of its own (Waiting), where the windows paint and the way out
// works, but nothing the user asked is handled: keys, clicks, the wheel,
// close requests and assistive tools' clicks are held, and once the command
// has ended they are handled one after another, in the order given, by
// whatever takes them then (keys go to the focus the command left), as if
// the command had answered at once.
//
// Input is held where the window system hands it to the toolkit, before
// shortcuts, focus, modality or double-click timing see it, and handled
// later through the same door: that is the only place where what the
// toolkit does with a key or a click can be put off whole.
namespace InputOrder {

// Installs the holder for the process, once a GUI application exists.
void install();
void uninstall();

// A command waits / has ended: input is held from the one to the other.
void commandStarts();
void commandEnds();
// Input events held and not yet handled (assistive tools' clicks among them).
int pending();

// Runs `action` now, unless a command waits or input held earlier is still
// to be handled: then after that, in order. For asks that do not come
// through the window system: the user's (an assistive tool's click), or
// the program's own (a timer's); what handling a key or a click does runs
// at once. Held when a box shows (BoxShows), both are dropped; only the
// user's are counted.
enum class Asker { User, Program };
void act(std::function<void()> action, Asker asker);

// While a command waits: the window whose input is not held (the box with
// the way out), and what the stop key does (null: nothing). The stop key,
// Ctrl+Break, is never held while a command waits.
void setPassingWindow(QWindow *window);
void setStopKeyAction(std::function<void()> action);

// While it lives, a box that waits for the user's answer shows (an error,
// a refusal, a stop's outcome, a question). The user cannot have answered
// it before seeing it: input held when it is made was given before, and is
// dropped, never handed to the box nor, after it, to what the box leaves;
// so is input the window system hands over while the box shows that was
// given before it was made, where the window system tells when input was
// given (X11). `dropped` hears how many keys and clicks were dropped, at
// once when there were any and again whenever the count grows. Without
// held input nothing is dropped: a box that comes without a wait is
// answered as in any program.
class BoxShows
{
public:
    explicit BoxShows(std::function<void(int dropped)> dropped);
    ~BoxShows();
    BoxShows(const BoxShows &) = delete;
    BoxShows &operator=(const BoxShows &) = delete;

    struct Fence;

private:
    std::unique_ptr<Fence> m_fence;
};

} // namespace InputOrder
