#!/usr/bin/env bash
# The programs and their installer for 64-bit Windows, built on Debian 12
# with MinGW-w64, and their tests under Wine. Run as root.
#
#   bash tools/windows.sh          build-windows/: groups.exe,
#                                  groups-initdb.exe, groups-setup.exe
#   bash tools/windows.sh test     the same, then the Windows tests under
#                                  Wine on a private X server
#
# What the programs link against (Qt, SQLite, OpenSSL, libpq) is built from
# Debian's own source packages, fetched with an apt configuration of this
# script's (the machine's own sources and lists are not touched), into
# GROUPS_WINDOWS_CACHE (default /var/cache/groups/windows), keyed by their
# Debian versions and the compiler's: later runs reuse it. CMake does the
# project's part (the preset "windows", cmake/toolchains/); this script
# only prepares what CMake cannot. Nothing is installed into the machine
# but Debian packages (no upgrade of those it has), and nothing is written
# into the user's home.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
cache=${GROUPS_WINDOWS_CACHE:-/var/cache/groups/windows}
jobs=$(nproc)
triple=x86_64-w64-mingw32
log() { echo "windows: $*"; }
[ "$(id -u)" = 0 ] || { echo "windows.sh: run as root" >&2; exit 1; }

# What the Debian build and its tests need (the host's Qt tools, the X
# server and its tools, sqlite3, the PostgreSQL test server), then what
# the Windows build and Wine need.
bash tools/deps.sh
packages=(
    dpkg-dev ccache python3
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
    nsis wine wine64 fonts-noto-cjk fonts-wine
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends --no-upgrade "${missing[@]}"
fi

# Debian's sources through a private apt state: the registry and suite of
# this machine's own sources, for deb-src.
apt_dir=$cache/apt
mkdir -p "$apt_dir/sources.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial"
uris=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n 1 || true)
[ -n "$uris" ] || uris=$(sed -n 's/^deb[[:space:]]\+\([^[:space:]]\+\)[[:space:]].*/\1/p' /etc/apt/sources.list 2>/dev/null | grep -v security | head -n 1)
[ -n "$uris" ] || { echo "windows.sh: no Debian registry in this machine's apt sources" >&2; exit 1; }
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
cat >"$apt_dir/sources.d/src.sources" <<SOURCES
Types: deb-src
URIs: $uris
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.d"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache::Archives="$apt_dir/archives"
    -o Dir::Cache::srcpkgcache="$apt_dir/srcpkgcache.bin" -o Dir::Cache::pkgcache="$apt_dir/pkgcache.bin"
    -o APT::Sandbox::User=root)
aptx() { apt-get -q "${apt_options[@]}" "$@"; }
if [ ! -f "$apt_dir/updated" ] || [ -n "$(find "$apt_dir/updated" -mtime +7)" ]; then
    aptx update >/dev/null
    touch "$apt_dir/updated"
fi
version() { apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1; }
declare -A sources=([qtbase]=qt6-base [sqlite]=sqlite3 [openssl]=openssl [libpq]=postgresql-15)
key="gcc=$($triple-gcc-posix -dumpversion)"
for k in qtbase sqlite openssl libpq; do
    v=$(version "${sources[$k]}")
    [ -n "$v" ] || { echo "windows.sh: no source package ${sources[$k]}" >&2; exit 1; }
    declare "version_$k=$v"
    key="$key $k=$v"
done
# The recipe below is part of the key: a change to it builds afresh.
recipe=$(sed -n '/^# --- recipe ---$/,/^# --- end of recipe ---$/p' "$0" | sha256sum | cut -c1-10)
prefix=$cache/prefix-$(echo "$key $recipe" | sha256sum | cut -c1-12)
export GROUPS_WINDOWS_PREFIX=$prefix

# Fetched and unpacked once per version, in a folder of its own.
unpack() { # SOURCE-PACKAGE VERSION -> prints the unpacked folder
    local dir=$cache/src/$1-$2
    if [ ! -f "$dir/.unpacked" ]; then
        rm -rf "$dir" && mkdir -p "$dir"
        (cd "$dir" && aptx source -qq "$1=$2" >/dev/null 2>&1) || { echo "windows.sh: cannot fetch $1 $2" >&2; exit 1; }
        touch "$dir/.unpacked"
    fi
    find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# --- recipe ---
build_sqlite() {
    local src
    src=$(unpack sqlite3 "$version_sqlite")
    local work=$cache/work/sqlite && rm -rf "$work" && mkdir -p "$work"
    # The amalgamation is made on this machine, then compiled for Windows
    # with the options Debian's own build uses that the program relies on.
    (cd "$work" && "$src/configure" --disable-tcl && make sqlite3.c) >"$work.log" 2>&1 ||
        { tail -n 40 "$work.log" >&2; exit 1; }
    mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
    $triple-gcc-posix -O2 -shared -o "$prefix/bin/sqlite3.dll" "$work/sqlite3.c" \
        -DSQLITE_API='__declspec(dllexport)' -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_UNLOCK_NOTIFY \
        -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_MAX_SCHEMA_RETRY=25 \
        -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_THREADSAFE=1 \
        -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a"
    cp "$work/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/" 2>/dev/null || cp "$work/sqlite3.h" "$prefix/include/"
}

build_openssl() {
    local src
    src=$(unpack openssl "$version_openssl")
    local work=$cache/work/openssl && rm -rf "$work" && cp -a "$src" "$work"
    (cd "$work" && ./Configure mingw64 --cross-compile-prefix=$triple- --prefix="$prefix" --libdir=lib shared no-tests &&
        make -j"$jobs" build_libs && make install_dev) >"$work.log" 2>&1 || { tail -n 40 "$work.log" >&2; exit 1; }
    cp "$prefix"/lib/../bin/*.dll "$prefix/bin/" 2>/dev/null || true
}

build_libpq() {
    local src
    src=$(unpack postgresql-15 "$version_libpq")
    local work=$cache/work/libpq && rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && CC=$triple-gcc-posix CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
        "$src/configure" --host=$triple --prefix="$prefix" --without-readline --without-zlib --without-icu \
        --with-ssl=openssl &&
        for d in src/include src/common src/port src/interfaces/libpq; do make -C "$d" -j"$jobs" || exit 1; done &&
        make -C src/interfaces/libpq install && make -C src/include install) >"$work.log" 2>&1 ||
        { tail -n 40 "$work.log" >&2; exit 1; }
    cp "$work/src/interfaces/libpq/libpq.dll" "$prefix/bin/" 2>/dev/null || true
}

build_qt() {
    local src
    src=$(unpack qt6-base "$version_qtbase")
    local work=$cache/work/qtbase && rm -rf "$work" && mkdir -p "$work"
    export CCACHE_DIR=$cache/ccache CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    cmake -S "$src" -B "$work" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/mingw-w64-x86_64.cmake" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix/qt" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_network=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_system_sqlite=ON -DSQLite3_INCLUDE_DIR="$prefix/include" \
        -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.dll.a" \
        -DFEATURE_sql_psql=ON -DPostgreSQL_INCLUDE_DIR="$prefix/include" \
        -DPostgreSQL_LIBRARY="$prefix/lib/libpq.a" \
        -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF \
        -DFEATURE_sql_db2=OFF >"$work.configure.log" 2>&1 || { tail -n 40 "$work.configure.log" >&2; exit 1; }
    cmake --build "$work" --parallel "$jobs" >"$work.build.log" 2>&1 || { tail -n 40 "$work.build.log" >&2; exit 1; }
    cmake --install "$work" >/dev/null
}
# --- end of recipe ---

if [ ! -f "$prefix/.done" ]; then
    log "building the Windows libraries into $prefix ($key)"
    rm -rf "$prefix" && mkdir -p "$prefix"
    start=$SECONDS
    build_sqlite && log "SQLite $version_sqlite built ($((SECONDS - start)) s)"
    build_openssl && log "OpenSSL $version_openssl built ($((SECONDS - start)) s)"
    build_libpq && log "libpq $version_libpq built ($((SECONDS - start)) s)"
    build_qt && log "Qt $version_qtbase built ($((SECONDS - start)) s)"
    touch "$prefix/.done"
fi
# Libraries built for an earlier recipe or other versions are not used again.
for old in "$cache"/prefix-*; do
    [ "$old" = "$prefix" ] || rm -rf "$old"
done

# The project's part: CMake's preset "windows" (cmake/toolchains/).
cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --build --preset windows --target installer >build-windows/installer.log 2>&1 ||
    { tail -n 30 build-windows/installer.log >&2; echo "windows.sh: the installer was not made" >&2; exit 1; }
log "built build-windows/src/groups.exe, build-windows/groups-initdb.exe and build-windows/groups-setup.exe"

if [ "${1:-}" = test ]; then
    start=$SECONDS
    ctest --preset windows
    bash tests/windows/e2e_installed.sh build-windows/groups-setup.exe build-windows/lockholder.exe build-windows/e2e-area
    log "the Windows tests passed in $((SECONDS - start)) s"
fi
