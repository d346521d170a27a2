#!/usr/bin/env bash
# Builds the program and groups-initdb (no test, no benchmark), makes the
# sample database if it is missing (build preset "program"), and starts the
# program on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset program
exec ./build/src/groups
