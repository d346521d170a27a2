#pragma once

// What the tests ask of the operating system where POSIX systems and
// Windows differ, in one place.

#include <QString>
#include <QtGlobal>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace TestSystem {

// Whether the tests run with every right over files (root), so that a
// file's modes do not stop them.
inline bool mayWriteAnything()
{
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// A TCP socket on loopback that takes connections and never answers: its
// port, and its handle for closeSilent(); 0 when it cannot be made.
inline quint16 silentListener(qintptr *handle)
{
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    int length = sizeof(sockaddr_in);
#else
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    socklen_t length = sizeof(sockaddr_in);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(s, 4) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    *handle = qintptr(s);
    return ntohs(address.sin_port);
}

inline void closeSilent(qintptr handle)
{
#ifdef _WIN32
    ::closesocket(SOCKET(handle));
#else
    ::close(int(handle));
#endif
}

} // namespace TestSystem
