#!/usr/bin/env bash
# The test command: installs the packages, then configures, builds and runs
# every test (workflow preset "default"; strict, as every test preset is: a
# test that cannot run on this machine fails instead of being skipped).
# ctest starts and stops the X server, window manager and database server
# the tests need (fixtures, tests/CMakeLists.txt).
#
#   bash tools/test.sh [--quick] [CTEST_ARG...]
#
# --quick leaves out the slow tests (preset "quick"). GROUPS_PRESET names
# other presets (sanitize, tsan, release). CTEST_ARGs (-R NAME, -j 2)
# go to ctest, run after the workflow's configure and build steps, as a
# workflow takes no arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${GROUPS_PRESET:-default}
test_preset=$preset
if [ "${1:-}" = --quick ]; then
    [ "$preset" = default ] || { echo "test.sh: --quick leaves out the slow tests of the default presets only" >&2; exit 2; }
    test_preset=quick
    shift
fi
bash tools/deps.sh
[ $# = 0 ] && exec cmake --workflow --preset "$test_preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$test_preset" "$@"
