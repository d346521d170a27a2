# 64-bit Windows from Debian: MinGW-w64's GCC with POSIX threads
# (g++-mingw-w64-x86-64-posix), the libraries it links against under
# GROUPS_WINDOWS_PREFIX (Qt, SQLite, OpenSSL, libpq, as tools/windows.sh
# builds them), and Debian's own Qt host tools (moc, rcc, uic, lrelease).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${triple}-strip CACHE FILEPATH "")

# The prefix is handed on to the try_compile projects CMake makes.
set(GROUPS_WINDOWS_PREFIX "$ENV{GROUPS_WINDOWS_PREFIX}" CACHE PATH
    "The Windows libraries (Qt, SQLite, OpenSSL, libpq) that tools/windows.sh built")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GROUPS_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${GROUPS_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# pkg-config finds the Windows libraries only, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${GROUPS_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Tests and other programs of the build run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine-run.sh)
