#!/usr/bin/env bash
# Builds the Debian package in a build folder of its own (build-package, or
# BUILD_DIR): installed under /usr, the program opening
# /var/lib/groups/Member.mdb, compiled with Debian's hardening flags. Runs
# cpack -G DEB there and lintian on the package, and prints the package's
# path last. Arguments go to cmake, e.g. -DGROUPS_DATABASE=/srv/groups/Member.mdb.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-package}
bash tools/deps.sh
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake --preset package -B "$build" \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" "$@" >/dev/null
cmake --build "$build"
rm -f "$build"/groups_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/groups_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single package: ${debs[*]}" >&2; exit 1; }
lintian --fail-on error,warning "${debs[0]}"
realpath "${debs[0]}"
