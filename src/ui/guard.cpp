/*
 * Turns a std::exception from a handler body into a call to the error reporter, and queues notes
 * while such a body runs. guarded() counts nesting in depth; note() empties pendingNotes at once
 * only at depth zero, otherwise the outermost guarded() does. Without a reporter set, both kinds
 * of message go to qWarning.
 */
#include "guard.h"

#include <QCoreApplication>
#include <QStringList>
#include <QtGlobal>

namespace Guard {

namespace {

Reporter &slot()
{
    static Reporter r;
    return r;
}

NoteReporter &noteSlot()
{
    static NoteReporter r;
    return r;
}

int depth = 0;
QStringList pendingNotes;

QString serverWarningText(TADOConnection::Warning kind, const QString &serverText)
{
    switch (kind) {
    case TADOConnection::Warning::StoredUnconfirmed:
        return QCoreApplication::translate("Guard", "Stopped waiting for a standby: the change was stored on the "
                                                    "server, but no standby has confirmed it; it may be lost if the "
                                                    "server fails over.")
            + QLatin1Char('\n') + serverText;
    case TADOConnection::Warning::DoneBeforeStop:
        // The server's own text is left out here, unlike in the other cases.
        return QCoreApplication::translate("Guard", "The stop came too late: the database had already carried out "
                                                    "the command.");
    case TADOConnection::Warning::ServerWarned:
        break;
    }
    return QCoreApplication::translate("Guard", "The database server warned:") + QLatin1Char('\n') + serverText;
}

void showNotes()
{
    while (!pendingNotes.isEmpty()) {
        // Taken off the queue before the reporter runs, so that a nested showNotes(), say from a
        // reporter's event loop, cannot show it twice.
        const QString text = pendingNotes.takeFirst();
        if (noteSlot())
            noteSlot()(text);
        else
            qWarning("%s", qPrintable(text));
    }
}

} // namespace

void note(const QString &text)
{
    pendingNotes.append(text);
    if (depth == 0)
        showNotes();
}

void noteServerWarning(TADOConnection::Warning kind, const QString &serverText)
{
    note(serverWarningText(kind, serverText));
}

void setNoteReporter(NoteReporter reporter)
{
    noteSlot() = std::move(reporter);
}

void setReporter(Reporter reporter)
{
    slot() = std::move(reporter);
}

void report(const std::exception &error)
{
    if (slot())
        slot()(error);
    else
        qWarning("%s", error.what());
}

bool guarded(const std::function<void()> &body)
{
    bool done = false;
    ++depth;
    try {
        body();
        done = true;
    } catch (const std::exception &e) {
        report(e);
    }
    // Runs after report(), so the error comes before the notes. With two nested bodies, 2 to 1
    // keeps them queued and 1 to 0 shows them.
    if (--depth == 0)
        showNotes();
    return done;
}

} // namespace Guard
