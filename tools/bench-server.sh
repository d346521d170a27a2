#!/usr/bin/env bash
# Builds the server benchmark, starts a throwaway PostgreSQL server and
# prints how long reading Groups takes against psql on the same server.
# Arguments go to groups-bench-server (--help tells them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target groups-bench-server >/dev/null
if [[ " $* " == *" --help "* || " $* " == *" -h "* ]]; then
    exec build/bench/groups-bench-server "$@"
fi
source tools/pgserver.sh
build/bench/groups-bench-server "$@"
