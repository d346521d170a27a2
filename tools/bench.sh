#!/usr/bin/env bash
# Builds the benchmarks and prints the performance table (bench/groups_bench.cpp)
# under a private X server and window manager, stopped afterwards.
# Arguments go to groups-bench (--rows N,N,... --rounds R; --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target groups-bench groups-bench-open groups-bench-window

cleanup() {
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
    [ -n "${x_log:-}" ] && rm -f "$x_log"
}
trap cleanup EXIT
x_log=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$x_log" >/dev/null 2>&1 &
x_pid=$!
for _ in $(seq 100); do [ -s "$x_log" ] && break; sleep 0.1; done
[ -s "$x_log" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$x_log")"
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 0.5
build/bench/groups-bench "$@"
