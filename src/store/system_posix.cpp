// What the store asks of a POSIX system.
#include "system.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NewFile {

namespace {

QString errorText(int e)
{
    return QString::fromLocal8Bit(strerror(e));
}

// Serves files and folders alike, which is why it opens read-only: a folder cannot be opened for
// writing.
bool syncNative(const QByteArray &native, QString *error)
{
    const int fd = ::open(native.constData(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved first, since close() may overwrite errno.
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        *error = errorText(e);
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

Result claim(const QString &path, QString *error)
{
    // O_EXCL makes the check and the creation one step, so two callers cannot both claim the path.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        const int e = errno;
        *error = errorText(e);
        return e == EEXIST ? Result::Exists : Result::Failed;
    }
    ::close(fd);
    return Result::Done;
}

QString beside(const QString &path, QString *error)
{
    // mkstemp() writes the chosen name over the six X in this buffer. Staying in the same folder
    // lets place() use link(), which cannot cross file systems.
    QByteArray partial = QFile::encodeName(path) + ".partial-XXXXXX";
    const int fd = ::mkstemp(partial.data());
    if (fd < 0) {
        *error = errorText(errno);
        return QString();
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    return QFile::decodeName(partial);
}

bool sync(const QString &path, QString *error)
{
    return syncNative(QFile::encodeName(path), error);
}

// Adds the new name before removing the old one, so the contents are never without a name. Failed
// may also mean that `path` exists but the folder could not be synced.
Result place(const QString &partial, const QString &path, QString *error)
{
    // link() never replaces a file that came meanwhile.
    if (::link(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        const int e = errno;
        *error = errorText(e);
        return e == EEXIST ? Result::Exists : Result::Failed;
    }
    ::unlink(QFile::encodeName(partial).constData());
    // The folder holds the new name once it is written out.
    if (!syncNative(QFile::encodeName(QFileInfo(path).absolutePath()), error))
        return Result::Failed;
    return Result::Done;
}

} // namespace NewFile

namespace Pages {

void *allocate(std::size_t bytes)
{
    void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    // mmap() reports failure as MAP_FAILED, not null; a size of zero fails too.
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void release(void *pages, std::size_t bytes)
{
    ::munmap(pages, bytes);
}

void returnFreed()
{
    // Concerns the malloc heap alone; pages from allocate() go back through release().
    malloc_trim(0);
}

} // namespace Pages

namespace Socket {

bool readableNow(qintptr socket)
{
    // The zero timeout makes poll() return at once. A hang-up or socket error also counts as
    // readable; a failed poll() gives false.
    pollfd p{int(socket), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

} // namespace Socket
