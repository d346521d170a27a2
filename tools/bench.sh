#!/usr/bin/env bash
# Builds the benchmarks and prints their figures, each against a floor
# measured in the same run. `--help` after either form tells its options.
#
#   bash tools/bench.sh [ARG...]         the performance table
#       (bench/groups_bench.cpp) under a private X server and window
#       manager; ARGs go to groups-bench (--rows N,N,... --rounds R)
#   bash tools/bench.sh server [ARG...]  reading Groups from a throwaway
#       PostgreSQL server against psql on it; ARGs go to groups-bench-server
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset default >/dev/null
if [ "${1:-}" = server ]; then
    shift
    cmake --build --preset default --target groups-bench-server >/dev/null
    [[ " $* " == *" --help "* || " $* " == *" -h "* ]] || source tools/pgserver.sh
    build/bench/groups-bench-server "$@"
    exit
fi
cmake --build --preset default --target groups-bench groups-bench-open groups-bench-window
source tools/xserver.sh
export DISPLAY=$GROUPS_TEST_DISPLAY
build/bench/groups-bench "$@"
