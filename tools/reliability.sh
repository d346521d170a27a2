#!/usr/bin/env bash
# The long reliability run: minutes of concurrent writers on one file in both
# journal modes, many kills of a writer, and the full-disk cases. Prints what
# was tried, acknowledged and found for each scenario; exits non-zero when
# any check failed.
#
# usage: tools/reliability.sh [SECONDS] [KILLS]
#   SECONDS  how long the concurrent writers run in each journal mode (180)
#   KILLS    how many times the writer is killed in each journal mode (40)
# BUILD_DIR names another build folder than the default preset's (build);
# RELIABILITY_SEED replays the
# writers' choices of an earlier run (the order of events between processes
# differs from run to run all the same).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-180}
kills=${2:-40}
build=${BUILD_DIR:-build}
[[ $seconds =~ ^[0-9]+$ && $kills =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS] [KILLS]" >&2; exit 2; }

bash tools/deps.sh
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" --target tst_reliability stress_writer

report=$(mktemp)
log=$(mktemp)
trap 'rm -f "$report" "$log"' EXIT

echo "Running: writers ${seconds} s per journal mode, ${kills} kills per journal mode (log: test output below on failure)"
status=0
RELIABILITY_SECONDS=$seconds RELIABILITY_KILLS=$kills RELIABILITY_READER_GAP=8 \
RELIABILITY_REPORT=$report QTEST_FUNCTION_TIMEOUT=$(( (seconds * 2 + kills * 5 + 600) * 1000 )) \
QT_QPA_PLATFORM=offscreen "$build/tests/tst_reliability" >"$log" 2>&1 || status=$?

if (( status != 0 )); then
    grep -E '^(FAIL|QWARN|QFATAL)|^   Loc|^  ' "$log" | head -n 200 || true
fi
grep -E '^QINFO' "$log" | grep -E 'seed|kills landed|deleteRecord with' | sed 's/^QINFO  : //' || true
echo
awk -F'|' 'BEGIN { printf "%-50s %9s %9s %9s %9s %9s %10s  %s\n", "scenario", "tried", "acked", "failed", "in flight", "missing", "unexpected", "integrity" }
           { printf "%-50s %9s %9s %9s %9s %9s %10s  %s\n", $1, $2, $3, $4, $5, $6, $7, $8 }' "$report"
echo
grep -E '^Totals' "$log" || echo "the test program did not finish (status $status)"
exit "$status"
