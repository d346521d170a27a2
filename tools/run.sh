#!/usr/bin/env bash
# Builds the program and groups-initdb (no test, no benchmark), makes the
# sample database if it is missing, and starts the program on the current
# display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset program
db=$(sed -n 's/^GROUPS_DATABASE:FILEPATH=//p' build/CMakeCache.txt)
[ -e "$db" ] || ./build/tools/groups-initdb --rows 200 "$db"
exec ./build/src/groups
