#!/usr/bin/env bash
# program_descriptions.sh PROGRAM_A PATH_A PROGRAM_B PATH_B: each program
# embeds the database path it was built for, and not the other's.
set -euo pipefail
status=0
check() {
    local program=$1 own=$2 other=$3
    if ! grep -qF -- "Data Source=$own;" "$program"; then
        echo "FAIL: $program does not name its own database $own"
        status=1
    fi
    if grep -qF -- "Data Source=$other;" "$program"; then
        echo "FAIL: $program names the other program's database $other"
        status=1
    fi
}
check "$1" "$2" "$4"
check "$3" "$4" "$2"
[ "$status" = 0 ] && echo "each program names its own database"
exit "$status"
