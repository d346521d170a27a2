// What the store asks of Windows.
#include "system.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <malloc.h>
#include <new>
#include <winsock2.h>
#include <windows.h>

namespace {

// Built with MinGW-w64, a command thread that matched a QRegularExpression
// crashes as it ends: the thread_local JIT stack's destructor frees a
// pointer of garbage (pcre2_jit_stack_free). Without the pattern JIT that
// stack is never made; the program's patterns are small and match fast
// enough without it. Set before any pattern is compiled.
const bool noRegularExpressionJit = [] {
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    return true;
}();

} // namespace

namespace NewFile {

namespace {

const wchar_t *native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

QString errorText(DWORD code)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString out = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return out;
}

Result made(HANDLE h, QString *error)
{
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *error = errorText(code);
        return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? Result::Exists : Result::Failed;
    }
    CloseHandle(h);
    return Result::Done;
}

} // namespace

Result claim(const QString &path, QString *error)
{
    const QString p = QDir::toNativeSeparators(path);
    return made(CreateFileW(native(p), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr), error);
}

QString beside(const QString &path, QString *error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString partial = QDir::toNativeSeparators(
            path + QStringLiteral(".partial-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        switch (made(CreateFileW(native(partial), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr),
                     error)) {
        case Result::Done:
            return QDir::fromNativeSeparators(partial);
        case Result::Exists:
            continue;
        case Result::Failed:
            return QString();
        }
    }
    return QString();
}

bool sync(const QString &path, QString *error)
{
    const QString p = QDir::toNativeSeparators(path);
    HANDLE h = CreateFileW(native(p), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h)) {
        *error = errorText(GetLastError());
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return false;
    }
    CloseHandle(h);
    return true;
}

Result place(const QString &partial, const QString &path, QString *error)
{
    // Without MOVEFILE_REPLACE_EXISTING the move never replaces a file
    // that came meanwhile; WRITE_THROUGH returns once it is on the disk.
    if (!MoveFileExW(native(QDir::toNativeSeparators(partial)), native(QDir::toNativeSeparators(path)),
                     MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        *error = errorText(code);
        return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? Result::Exists : Result::Failed;
    }
    return Result::Done;
}

} // namespace NewFile

namespace Pages {

void *allocate(std::size_t bytes)
{
    void *p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void release(void *pages, std::size_t)
{
    VirtualFree(pages, 0, MEM_RELEASE);
}

void returnFreed()
{
    _heapmin();
}

} // namespace Pages

namespace Socket {

bool readableNow(qintptr socket)
{
    WSAPOLLFD p{SOCKET(socket), POLLRDNORM, 0};
    return WSAPoll(&p, 1, 0) > 0;
}

} // namespace Socket
