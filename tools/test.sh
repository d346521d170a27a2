#!/usr/bin/env bash
# Builds everything and runs every test under ctest. Starts the X server,
# window manager and database server the tests need, and stops them
# afterwards.
# GROUPS_PRESET=sanitize builds and tests with the sanitizers instead
# (tools/sanitize.sh). Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
if [ -n "${GROUPS_PRESET:-}" ]; then
    cmake --preset "$GROUPS_PRESET" >/dev/null
    build=build-$GROUPS_PRESET
    ctest_args=(--preset "$GROUPS_PRESET")
else
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    build=build
    ctest_args=(--test-dir build --output-on-failure)
fi
cmake --build "$build"

# A private X server for the end-to-end tests, and a throwaway PostgreSQL
# server for the store's tests on a server.
source tools/xserver.sh
source tools/pgserver.sh

ctest "${ctest_args[@]}" --timeout 600 "$@"
