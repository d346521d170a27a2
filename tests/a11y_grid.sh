#!/usr/bin/env bash
# The grid as a screen reader hears it: tests/a11y_grid.py, an AT-SPI client
# (pyatspi), drives the real program in a real X server inside a private
# D-Bus session with its own accessibility bus (the AT-SPI bus launcher).
#
#   a11y_grid.sh PROGRAM INITDB AREA
#
# PROGRAM is a build of the program whose database is AREA/Member.mdb; the
# test makes it anew with five rows. The X server: tests/e2e_lib.sh.
set -uo pipefail

e2e_tag=a11y
# shellcheck source=e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh"
e2e_area_args "$@"

need_atspi
e2e_start

mkdir -p "$area" || fail "cannot make $area"
rm -f "$db" "$db-journal"
timeout 30 "$initdb" --rows 5 "$db" >/dev/null || fail "groups-initdb --rows 5 failed"

# The client starts the program itself.
run_atspi_client "$(dirname "$0")/a11y_grid.py" "$prog" "$db"
status=$?
[ "$status" = 0 ] || fail "the screen reader's checks failed (exit $status)"
log "all passed"
