#!/usr/bin/env bash
# End-to-end test of the program built for a PostgreSQL server: a server
# that is down at start-up gives the boxes a missing file gives and Show data
# recovers once it answers; the window shows the server's rows (also when
# started in the C locale); one Add is stored on the server.
#
#   e2e_server.sh PROGRAM INITDB
#
# PROGRAM's connection string names the libpq service "groups-e2e"; the
# service file written here points it at the test server (GROUPS_TEST_PG,
# in a schema of its own), or at a port where nothing listens. Screenshots
# e2e-server-down.png and e2e-server-window.png go beside PROGRAM.
set -uo pipefail
e2e_tag=e2e-server
db=
source "$(dirname "$0")/e2e_lib.sh"
e2e_program_args "PROGRAM INITDB" "$@"
[ -z "${GROUPS_TEST_UNAVAILABLE_PGSERVER:-}" ] || skip "no PostgreSQL server: $GROUPS_TEST_UNAVAILABLE_PGSERVER"
[ -n "${GROUPS_TEST_PG:-}" ] ||
    skip "GROUPS_TEST_PG names no PostgreSQL server (ctest's fixture starts one; tools/pgserver.sh)"
command -v psql >/dev/null || fail "psql is not installed (bash tools/deps.sh installs it)"
e2e_start

work=$(mktemp -d)
schema="e2e_$$"
finish() {
    psql "$GROUPS_TEST_PG" -Xq -c "SET client_min_messages = warning; DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1
    rm -rf "$work"
}
groups_at_exit finish

sql() { # QUERY, on the test's schema
    timeout 10 psql "$GROUPS_TEST_PG options=-csearch_path=$schema" -XtAq -c "$1"
}
service() { # up|down: where the service "groups-e2e" points
    export PGSERVICEFILE=$work/services
    if [ "$1" = up ]; then
        { echo "[groups-e2e]"; for part in $GROUPS_TEST_PG; do echo "$part"; done
          echo "options=-csearch_path=$schema"; } >"$PGSERVICEFILE"
    else
        printf '[groups-e2e]\nhost=127.0.0.1\nport=1\n' >"$PGSERVICEFILE"
    fi
}

psql "$GROUPS_TEST_PG" -Xq -c "CREATE SCHEMA $schema" || fail "cannot make the schema"
service up
"$initdb" --rows 25 --connection "Provider=PostgreSQL;Data Source=service=groups-e2e" || fail "groups-initdb --connection failed"
[ "$(sql 'SELECT count(*) FROM "Groups"')" = 25 ] || fail "groups-initdb did not fill Groups"
"$initdb" --connection "Provider=PostgreSQL;Data Source=service=groups-e2e" 2>"$work/again.txt" &&
    fail "groups-initdb made Groups twice"
grep -q "already holds a table Groups" "$work/again.txt" || fail "second groups-initdb: $(cat "$work/again.txt")"
ok "groups-initdb made Groups with 25 rows and refused to make it again"

# --- a. the server is down: the boxes of a missing file; then it answers ----
service down
start_program
for n in 1 2; do
    box=$(wait_window '^groups$' 30 "error box $n with the server down") || exit 1
    [ -z "$(windows_named '^数据库示例$')" ] || fail "the main window shows before error box $n is answered"
    [ "$n" = 1 ] && shot e2e-server-down.png
    activate "$box"
    keys Return
    wait_gone "$box" 10 "error box $n after Return"
done
main=$(wait_window '^数据库示例$' 20 "the main window after the boxes") || exit 1
sleep 0.5
[ -z "$(windows_named '^groups$')" ] || fail "a third error box shows with the main window"
ok "with the server down: two error boxes, then the main window"
service up
activate "$main"
keys alt+l
sleep 1
[ -z "$(windows_named '^groups$')" ] || fail "Show data reports an error with the server up"
type_name "after recovery"
keys alt+a
wait_sql "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = 'after recovery'" 1 10 "Add once the server answers"
ok "Show data and Add work once the server answers"
close_main

# --- b. started in the C locale: the server's rows, its title intact --------
start_program env LC_ALL=C LANG=C "$prog"
main=$(wait_window '^数据库示例$' 20 "the main window in the C locale") || exit 1
sleep 0.5
for prop in WM_NAME _NET_WM_NAME; do
    title=$(timeout 5 xprop -id "$main" "$prop" | sed -n 's/^[^=]*= *"\(.*\)"$/\1/p')
    [ "$title" = 数据库示例 ] || fail "$prop is '$title' in the C locale"
done
shot e2e-server-window.png
# Rows show: the grid's area holds more than the window's face and lines.
colours=$(convert "$outdir/e2e-server-window.png" -crop 300x100+220+180 -format '%k' info:)
[ "$colours" -gt 3 ] || fail "the grid shows no rows ($colours colours)"
ok "the server's rows show; the title properties carry the Chinese in the C locale"
type_name "server row"
keys alt+a
wait_sql "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = 'server row'" 1 10 "Add of \"server row\""
[ "$(sql 'SELECT count(*) FROM "Groups"')" = 27 ] || fail "Add stored more or less than one row"
ok "Add stored one row on the server"
close_main
