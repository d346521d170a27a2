#!/usr/bin/env bash
# End-to-end test of the program built for a PostgreSQL server: its table
# made by groups-initdb --connection, the window showing the server's rows,
# one Add stored on the server, and a server that is down at start-up.
#
#   e2e_server.sh PROGRAM INITDB
#
# PROGRAM's connection string names the libpq service "groups-e2e"; the
# service file written here points it at the test server (GROUPS_TEST_PG, a
# schema of its own). Uses the X server of GROUPS_TEST_DISPLAY, or starts one.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PROGRAM INITDB" >&2; exit 2; }
prog=$(realpath "$1")
initdb=$(realpath "$2")
here=$(cd "$(dirname "$0")/.." && pwd)
[ -n "${GROUPS_TEST_PG:-}" ] || { echo "[e2e-server] FAIL: GROUPS_TEST_PG is not set (tools/test.sh starts a server)" >&2; exit 1; }
if [ -z "${GROUPS_TEST_DISPLAY:-}" ]; then
    source "$here/tools/xserver.sh"
fi
export DISPLAY=$GROUPS_TEST_DISPLAY

work=$(mktemp -d)
schema="e2e_$$"
prog_pid=
fail() {
    echo "[e2e-server] FAIL: $*" >&2
    timeout 10 import -window root "$work/failure.png" 2>/dev/null && cp "$work/failure.png" "$(dirname "$prog")/e2e-server-failure.png"
    [ -s "$work/run.log" ] && sed 's/^/    /' "$work/run.log" >&2
    exit 1
}
ok() { echo "[e2e-server] ok: $*" >&2; }
sql() { psql "$GROUPS_TEST_PG options=-csearch_path=$schema" -XtAq -c "$1"; }
finish() {
    [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
    psql "$GROUPS_TEST_PG" -Xq -c "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1
    rm -rf "$work"
}
source "$here/tools/atexit.sh"
groups_at_exit finish

# The service: the test server, this test's schema first on the path.
{
    echo "[groups-e2e]"
    for part in $GROUPS_TEST_PG; do echo "$part"; done
    echo "options=-csearch_path=$schema"
} >"$work/services"
export PGSERVICEFILE=$work/services
psql "$GROUPS_TEST_PG" -Xq -c "CREATE SCHEMA $schema" || fail "cannot make the schema"
"$initdb" --rows 25 --connection "Provider=PostgreSQL;Data Source=service=groups-e2e" || fail "groups-initdb --connection failed"
[ "$(sql 'SELECT count(*) FROM "Groups"')" = 25 ] || fail "groups-initdb did not fill Groups"
"$initdb" --connection "Provider=PostgreSQL;Data Source=service=groups-e2e" 2>"$work/again.txt" && fail "groups-initdb made Groups twice"
grep -q "already holds a table Groups" "$work/again.txt" || fail "second groups-initdb: $(cat "$work/again.txt")"
ok "groups-initdb made Groups with 25 rows and refused to make it again"

start_program() { # [VAR=VALUE...]: environment for the program
    env "$@" "$prog" >"$work/run.log" 2>&1 &
    prog_pid=$!
}
window() { xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1; }

# Started in the C locale: the title properties still carry the Chinese.
start_program LC_ALL=C LANG=C
win=$(timeout 20 bash -c "$(declare -f window); window '^数据库示例$'") || fail "the window did not appear"
sleep 1
for prop in WM_NAME _NET_WM_NAME; do
    title=$(xprop -id "$win" "$prop" | sed -n 's/^[^=]*= *"\(.*\)"$/\1/p')
    [ "$title" = 数据库示例 ] || fail "$prop is '$title' in the C locale"
done
import -window root "$work/window.png"
# The grid shows rows: painted cells differ from the empty face colour in
# the grid's area.
colours=$(convert "$work/window.png" -crop 300x100+220+180 -format '%k' info:)
[ "$colours" -gt 3 ] || fail "the grid shows no rows ($colours colours)"
ok "the window shows the server's rows"

xdotool windowactivate --sync "$win" 2>/dev/null
xdotool key --window "$win" alt+g
xdotool type --delay 30 "server row"
xdotool key --window "$win" alt+a
for _ in $(seq 50); do
    [ "$(sql "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = 'server row'")" = 1 ] && break
    sleep 0.2
done
[ "$(sql "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = 'server row'")" = 1 ] || fail "Add did not store the row"
[ "$(sql 'SELECT count(*) FROM "Groups"')" = 26 ] || fail "Add stored more or less than one row"
ok "Add stored one row on the server"
kill "$prog_pid"; wait "$prog_pid" 2>/dev/null; prog_pid=

# A server that does not answer: the error box, as for a missing file.
cat >"$work/services" <<EOS
[groups-e2e]
host=127.0.0.1
port=1
EOS
start_program
box=$(timeout 30 bash -c "$(declare -f window); window '^groups$'") || fail "no error box with the server down"
[ -n "$box" ] || fail "no error box with the server down"
sleep 0.5
kill -0 "$prog_pid" 2>/dev/null || fail "the program ended instead of showing the error"
import -window root "$(dirname "$prog")/e2e-server-down.png"
ok "with the server down the program shows its error and stays (screenshot e2e-server-down.png)"
