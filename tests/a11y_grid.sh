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

launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || skip "no AT-SPI bus launcher at $launcher (bash tools/deps.sh installs at-spi2-core)"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (bash tools/deps.sh installs dbus)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "pyatspi is missing (bash tools/deps.sh installs python3-pyatspi)"
e2e_start

mkdir -p "$area" || fail "cannot make $area"
rm -f "$db" "$db-journal"
timeout 30 "$initdb" --rows 5 "$db" >/dev/null || fail "groups-initdb --rows 5 failed"

# In the private session: the accessibility bus first, then the client,
# which starts the program itself.
timeout 170 dbus-run-session -- bash -c '
    "$1" --launch-immediately >/dev/null 2>&1 &
    launcher_pid=$!
    for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
        sleep 0.1
    done
    /usr/bin/python3 "$2" "$3" "$4"
    status=$?
    kill "$launcher_pid" 2>/dev/null
    exit $status
' a11y "$launcher" "$(dirname "$0")/a11y_grid.py" "$prog" "$db" 2> >(grep -v 'Failed to set fd limit' >&2)
status=$?
[ "$status" = 0 ] || fail "the screen reader's checks failed (exit $status)"
log "all passed"
