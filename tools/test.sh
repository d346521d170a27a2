#!/usr/bin/env bash
# The test command: installs the packages, configures, builds and runs every
# test under ctest. ctest starts the X server, window manager and database
# server the tests need (fixtures, tests/CMakeLists.txt) and stops them.
# The run is strict: a test that cannot run on this machine (no server, not
# root) fails instead of being skipped.
#
#   bash tools/test.sh [--quick] [CTEST_ARG...]
#
# --quick leaves out the slow tests (test preset "quick"). GROUPS_PRESET
# names another configure, build and test preset (tools/sanitize.sh:
# sanitize). Other arguments go to ctest (-R NAME, -j 2, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${GROUPS_PRESET:-default}
test_preset=$preset
if [ "${1:-}" = --quick ]; then
    test_preset=quick
    shift
fi
bash tools/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
GROUPS_TEST_STRICT=1 ctest --preset "$test_preset" "$@"
