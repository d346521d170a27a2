#!/usr/bin/env bash
# with_services.sh STATE_DIR SERVICE... -- COMMAND [ARG...]
#
# Runs COMMAND with the variables of the services that ctest's fixtures
# started into STATE_DIR (tools/xserver.sh, tools/pgserver.sh: SERVICE.env
# there). A service whose file is missing was not started for this run:
# COMMAND then runs without it and says so itself (a skip, or a failure in
# a strict run).
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 STATE_DIR SERVICE... -- COMMAND [ARG...]" >&2; exit 2; }
dir=$1
shift
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    if [ -f "$dir/$1.env" ]; then
        # shellcheck disable=SC1090
        source "$dir/$1.env"
    else
        echo "with_services: $1 was not started for this run ($dir/$1.env is missing)" >&2
    fi
    shift
done
[ "${1:-}" = -- ] && [ $# -ge 2 ] || { echo "usage: $0 STATE_DIR SERVICE... -- COMMAND [ARG...]" >&2; exit 2; }
shift
exec "$@"
