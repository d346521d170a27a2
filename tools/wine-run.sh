#!/usr/bin/env bash
# wine-run.sh [--log FILE] PROGRAM.exe [ARG...]: runs a Windows program of the build
# under Wine, as CMake's emulator for the Windows preset (ctest runs the
# Windows tests through it). The Wine prefix is one of the build's own
# (GROUPS_WINE_PREFIX, default build-windows/wine-prefix), made on first
# use; nothing goes into the user's home. Qt's libraries and plugins, the
# database libraries and the compiler's run-time are found where
# tools/windows.sh built them (GROUPS_WINDOWS_PREFIX). The program's exit
# code is this script's. With --log, FILE (which the program writes, as a
# Qt Test program does with -o FILE,txt: what Qt Test writes to standard
# output does not come through Wine) is printed once the program has ended.
set -euo pipefail
log=
if [ "${1:-}" = --log ]; then
    log=$2
    shift 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
libs=${GROUPS_WINDOWS_PREFIX:?GROUPS_WINDOWS_PREFIX names the Windows libraries (tools/windows.sh)}
export WINEPREFIX=${GROUPS_WINE_PREFIX:-$here/build-windows/wine-prefix}
export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
scratch=$(dirname "$WINEPREFIX")/wine-home
export HOME=$scratch XDG_CONFIG_HOME=$scratch/.config XDG_DATA_HOME=$scratch/.local/share XDG_CACHE_HOME=$scratch/.cache
mkdir -p "$scratch"
# One prefix for tests that ctest may start side by side: made once.
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 180 wineboot -i >/dev/null 2>&1
    cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
flock -u 9
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
path=
for d in "$libs/qt/bin" "$libs/bin" "$runtime" /usr/x86_64-w64-mingw32/lib; do
    path="$path${path:+;}Z:${d//\//\\}"
done
export WINEPATH=$path
export QT_PLUGIN_PATH="Z:${libs//\//\\}\\qt\\plugins"
if [ -z "$log" ]; then
    exec wine "$@"
fi
rm -f "$log"
rc=0
wine "$@" || rc=$?
cat "$log" 2>/dev/null || echo "wine-run: the program wrote no log $log (exit code $rc)"
exit "$rc"
