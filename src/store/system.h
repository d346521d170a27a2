#pragma once

#include <QString>
#include <cstddef>

// What the store asks of the operating system, where POSIX systems and
// Windows differ: system_posix.cpp and system_windows.cpp implement it,
// and no other file of the store names either system.

// Making a database file that never replaces one: what a file system
// offers for it differs between POSIX and Windows.
namespace NewFile {

enum class Result { Done, Exists, Failed };

// Makes `path` as a new empty file, refusing one that exists, even one
// made a moment ago by someone else (O_EXCL, CREATE_NEW). Readable by all
// where the file system has such a thing.
Result claim(const QString &path, QString *error);

// A new empty file beside `path`, named after it, to be filled and then
// placed; empty when it cannot be made.
QString beside(const QString &path, QString *error);

// Writes what the file holds out to the disk.
bool sync(const QString &path, QString *error);

// Gives the file `partial` the name `path` if nothing has that name, and
// writes the change of names to the disk; `partial` names nothing then.
Result place(const QString &partial, const QString &path, QString *error);

} // namespace NewFile

// Memory straight from the system, in whole pages, ready to be written
// (the snapshot's text chunks).
namespace Pages {

// `bytes` of zeroed memory, its pages made present at once; throws
// std::bad_alloc when there is none.
void *allocate(std::size_t bytes);
void release(void *pages, std::size_t bytes);

// Gives what the heap holds free back to the system (after a large read
// is let go), where the heap can.
void returnFreed();

} // namespace Pages

namespace Socket {

// Whether the socket has something to read now; never waits.
bool readableNow(qintptr socket);

} // namespace Socket
