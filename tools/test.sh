#!/usr/bin/env bash
# Builds everything and runs every test under ctest. Starts the X server and
# window manager the window tests need, and stops them afterwards.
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

cleanup() {
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
    [ -n "${x_log:-}" ] && rm -f "$x_log"
}
trap cleanup EXIT

# A private X server for the end-to-end tests, on a free display number.
x_log=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$x_log" >/dev/null 2>&1 &
x_pid=$!
for _ in $(seq 100); do [ -s "$x_log" ] && break; sleep 0.1; done
[ -s "$x_log" ] || { echo "Xvfb did not start" >&2; exit 1; }
export GROUPS_TEST_DISPLAY=":$(head -n1 "$x_log")"
DISPLAY=$GROUPS_TEST_DISPLAY openbox >/dev/null 2>&1 &
wm_pid=$!

ctest "${ctest_args[@]}" --timeout 600 "$@"
