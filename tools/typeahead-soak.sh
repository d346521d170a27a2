#!/usr/bin/env bash
# The long type-ahead run: tests/e2e_typeahead.sh against the development
# build, in an X server of its own: its fixed cases once, then RUNS random
# runs of grid edits and Adds typed at full speed while another process's
# locks on the database come and go (ctest runs 3). Prints each run's
# result; exits non-zero when any case failed.
#
# usage: tools/typeahead-soak.sh [RUNS]
#   RUNS  how many random runs (20)
# BUILD_DIR names another build folder than the default preset's (build);
# GROUPS_TYPEAHEAD_SEED replays the choices of an earlier run (the seed is
# printed at the start).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
build=${BUILD_DIR:-build}
[[ $runs =~ ^[0-9]+$ ]] || { echo "usage: $0 [RUNS]" >&2; exit 2; }

bash tools/deps.sh
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" --target groups_e2e groups-initdb

started=$(date +%s)
status=0
# A run that cannot have what it needs fails instead of skipping.
GROUPS_TEST_STRICT=1 GROUPS_TYPEAHEAD_RUNS=$runs \
    bash tests/e2e_typeahead.sh "$build/tests/e2e-bin/groups" "$build/tools/groups-initdb" "$build/tests/e2e-area" keys ||
    status=$?
echo "typeahead-soak: $runs random runs in $(($(date +%s) - started)) s, exit status $status"
exit "$status"
