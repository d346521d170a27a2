#!/usr/bin/env bash
# Builds the benchmarks and prints the performance table (bench/groups_bench.cpp)
# under a private X server and window manager, stopped afterwards.
# Arguments go to groups-bench (--rows N,N,... --rounds R; --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target groups-bench groups-bench-open groups-bench-window

source tools/xserver.sh
export DISPLAY=$GROUPS_TEST_DISPLAY
build/bench/groups-bench "$@"
