#!/usr/bin/env bash
# End-to-end test of the program built for a server, on a primary with a
# synchronous standby that takes over while the program runs.
#
#   e2e_failover.sh PROGRAM INITDB CURSOR_PROBE
#
# PROGRAM's connection string names the libpq service "groups-e2e"; the
# service file written here lists both servers' ports and asks for the one
# that takes writes, as a cluster's clients are set up. The test starts its
# own clusters on loopback (tools/pgcluster.sh): a primary and a standby
# made from its base backup, the standby's confirmation awaited at every
# commit. Then, without restarting the program:
#   a. rows added and a cell edited are on the primary;
#   b. the primary is killed: with no primary a command fails with a box in
#      libpq's words, the name typed in the edit box and a cell edit not yet
#      posted are kept; the standby is promoted and holds every change the
#      program showed as stored; the pending edit is stored there once;
#   c. a command waiting for another session's lock when its server is
#      killed fails with a box in the server's words, stores nothing, and the
#      next command reaches the server promoted next;
#   d. a lock wait stopped from the box that says the program still waits
#      stores nothing; a commit waiting for a standby that is gone shows the
#      wait cursor (read through XFixes by CURSOR_PROBE), then that box,
#      whose Stop leaves the change stored on the primary but unconfirmed,
#      which a message box says; once the standby is back, Add works.
# Message boxes are read through the X selection: their text is selected
# with the mouse.
# Screenshots e2e-failover-*.png go beside PROGRAM.
set -uo pipefail
e2e_tag=e2e-failover
db=
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/../tools/pgcluster.sh"
e2e_program_args "PROGRAM INITDB CURSOR_PROBE" "$@"
probe=${e2e_files[0]}

status=0
pgcluster_programs || status=$?
[ "$status" = 2 ] && skip "$service_why"
[ -x "$pg_bin/pg_basebackup" ] || skip "pg_basebackup is not installed (bash tools/deps.sh installs postgresql)"
for tool in psql xclip; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (bash tools/deps.sh installs it)"
done
e2e_start
rm -f "$outdir"/e2e-failover-*.png

# ---- the servers ----------------------------------------------------------
# Clusters live in pg_dir/NAME and listen on 127.0.0.1; p1 and p2 are the
# two ports the program's service lists. Each server in turn runs in one of
# the two places; `primary` is the port that takes writes now.
# The clusters share their superuser, and the standbys' own connections to
# their primary read its password file too.
pgcluster_folder
groups_at_exit pgcluster_remove
pgcluster_password

on() { # PORT QUERY: the query's result on that server
    timeout 10 psql "host=127.0.0.1 port=$1 user=postgres dbname=postgres connect_timeout=5" -XtAq -c "$2"
}
sql() { on "$primary" "$1"; } # for wait_sql: the current primary

wait_on() { # PORT QUERY EXPECTED SECONDS WHAT
    local got
    wait_for "$4" output_is "$3" on "$1" "$2" || fail "$5: \`$2\` on port $1 gives '$got', expected '$3' (waited $4 s)"
}

new_primary() { # NAME: a new cluster on a free port (its port in pg_port)
    pgcluster_init "$pg_dir/$1" "$password" || fail "initdb of $1 failed"
    pgcluster_launch "$pg_dir/$1" || fail "$1 did not start"
}

new_standby() { # NAME FROM PORT: a standby of the primary at FROM, on PORT
    local name=$1 from=$2 port=$3
    $pg_as env PGPASSFILE="$PGPASSFILE" timeout 60 "$pg_bin/pg_basebackup" -h 127.0.0.1 -p "$from" -U postgres \
        -D "$pg_dir/$name" -R -X stream -c fast >"$pg_dir/$name.basebackup.log" 2>&1 ||
        fail "pg_basebackup of $name failed: $(cat "$pg_dir/$name.basebackup.log")"
    pgcluster_launch "$pg_dir/$name" "$port" || fail "the standby $name did not start on port $port"
    wait_on "$port" "SELECT pg_is_in_recovery()" t 30 "$name in recovery"
}

# The primary at PORT waits for a standby's confirmation at every commit.
# Set only after the base backup, so that the standby, once promoted, does
# not wait for one of its own.
make_synchronous() { # PORT
    on "$1" "ALTER SYSTEM SET synchronous_standby_names = '*'" >/dev/null || fail "cannot set synchronous_standby_names on port $1"
    on "$1" "SELECT pg_reload_conf()" >/dev/null || fail "cannot reload the configuration on port $1"
    wait_on "$1" "SELECT string_agg(state || ' ' || sync_state, ',') FROM pg_stat_replication" "streaming sync" 30 \
        "a synchronous standby streaming from port $1"
}

kill_server() { # NAME: stopped at once, as by a crash
    pgcluster_ctl "$pg_dir/$1" -m immediate -w stop >/dev/null 2>&1 || fail "cannot stop $1"
    log "$1 stopped (-m immediate)"
}

promote() { # NAME PORT
    pgcluster_ctl "$pg_dir/$1" -w -t 60 promote >/dev/null 2>&1 || fail "pg_ctl promote of $1 failed"
    wait_on "$2" "SELECT pg_is_in_recovery()" f 30 "$1 out of recovery after the promotion"
    primary=$2
    log "$1 promoted, the primary is now on port $2"
}

table() { # PORT: every row, in key order
    on "$1" 'SELECT "ID", "GroupName", "UserID", "CreateTime", "Remark", "State" FROM "Groups" ORDER BY "ID"'
}

# ---- the program's side ---------------------------------------------------

# Waits for a message box, reads its text, answers it with Return and
# prints the text.
read_box() { # WHAT
    local box
    box=$(wait_box message 30 "$1") || exit 1
    read_box_text "$box" "$1"
}

no_box() { # WHAT: no box shows
    sleep 0.5
    [ -z "$(windows_named '^groups$')" ] || fail "$1: a box shows: $(read_box "the unexpected box")"
}

put_name() { # NAME: typed into the edit box in place of what it holds
    activate "$main"
    keys alt+g ctrl+a
    timeout 10 xdotool type --delay 30 "$1" || fail "xdotool type failed"
}

add() { # NAME: put in the edit box, then Add
    put_name "$1"
    keys alt+a
}

# The grid's current row, its GroupName cell: the edit box's Shift+Tab leads
# to the grid; Ctrl+Home, Home and Right to the first row's second column.
grid_name_cell() {
    activate "$main"
    keys alt+g shift+Tab ctrl+Home Home Right
}

# Another session holds a lock on the table that every write waits for,
# until release_lock.
hold_lock() { # PORT
    local line=
    coproc locker { exec timeout 120 psql "host=127.0.0.1 port=$1 user=postgres dbname=postgres" -XtAq 2>&1; }
    locker_pid=$locker_PID
    echo 'BEGIN; LOCK TABLE "Groups" IN EXCLUSIVE MODE; SELECT '"'"'locked'"'"';' >&"${locker[1]}"
    read -r -t 10 line <&"${locker[0]}" && [ "$line" = locked ] || fail "the locking session did not take its lock: '$line'"
}
release_lock() { stop_process "$locker_pid"; }

wait_for_lock() { # PORT: the program's INSERT waits for the lock there
    wait_on "$1" "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE '%INSERT INTO%'" 1 4 \
        "the Add waiting for the lock"
}

changed_rows() { # BEFORE AFTER: the lines of AFTER that are not in BEFORE
    comm -13 <(sort <<<"$1") <(sort <<<"$2")
}

count_named() { # PORT NAME
    on "$1" "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = '$2'"
}

# ---- set-up ---------------------------------------------------------------
new_primary a
p1=$pg_port
p2=
for _ in $(seq 20); do
    p2=$((20000 + RANDOM % 20000))
    [ "$p2" != "$p1" ] && ! ss -ltnH "sport = :$p2" | grep -q . && break
done
new_standby b "$p1" "$p2"
make_synchronous "$p1"
primary=$p1
ok "primary a on port $p1, synchronous standby b on port $p2"

export PGSERVICEFILE=$pg_dir/services
printf '[groups-e2e]\nhost=127.0.0.1,127.0.0.1\nport=%s,%s\nuser=postgres\ndbname=postgres\ntarget_session_attrs=read-write\nconnect_timeout=3\n' \
    "$p1" "$p2" >"$PGSERVICEFILE"

timeout 60 "$initdb" --rows 5 --connection "Provider=PostgreSQL;Data Source=service=groups-e2e" ||
    fail "groups-initdb --connection failed"
[ "$(on "$p1" 'SELECT count(*) FROM "Groups"')" = 5 ] || fail "groups-initdb did not fill Groups on the primary"
wait_on "$p2" 'SELECT count(*) FROM "Groups"' 5 10 "the table on the standby"
ok "groups-initdb made Groups on the primary, the standby has it"

# ---- a. the program on the primary ------------------------------------------
log "a. adding and editing on the primary"
# The boxes are read for the program's own English words, whatever the
# locale the test was started in (e2e_words checks them in Chinese).
start_program env LC_ALL=C.UTF-8 "$prog"
main=$(wait_window '^数据库示例$' 30 "the main window") || exit 1
no_box "at start-up"
for name in "first add" "second add"; do
    add "$name"
    wait_sql "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = '$name'" 1 10 "Add of \"$name\""
done
no_box "after two Adds"
before=$(table "$p1")
grid_name_cell
timeout 10 xdotool type --delay 30 "grid edit" || fail "xdotool type failed"
keys Down
wait_sql "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = 'grid edit'" 1 10 "the grid edit posted with Down"
after=$(table "$p1")
[ "$(wc -l <<<"$after")" = 7 ] || fail "the table holds $(wc -l <<<"$after") rows, expected 7"
[ "$(changed_rows "$before" "$after" | wc -l)" = 1 ] || fail "the grid edit changed other rows: $(changed_rows "$before" "$after")"
no_box "after the grid edit"
shot e2e-failover-primary.png
ok "two Adds and a grid edit stored on the primary"

# ---- b. the primary fails; the standby takes over ---------------------------
log "b. failover with a cell edit pending"
put_name "kept name"
grid_name_cell
timeout 10 xdotool type --delay 30 "pending edit" || fail "xdotool type failed"
stored=$(table "$p1")
kill_server a
primary=
activate "$main"
keys alt+l
text=$(read_box "the box of Show data with no primary") || exit 1
log "the box said: $text"
grep -q "port $p1 failed" <<<"$text" && grep -q "port $p2 failed" <<<"$text" ||
    fail "the box does not give libpq's word on both servers: $text"
no_box "after the first box"
shot e2e-failover-no-primary.png
[ "$(edit_box_text)" = "kept name" ] || fail "the edit box holds '$(edit_box_text)' after the failed command, expected 'kept name'"
ok "with no primary, Show data fails with libpq's words; the typed name is kept"

promote b "$p2"
[ "$(table "$p2")" = "$stored" ] || fail "the promoted standby lacks rows the program showed as stored: $(diff <(echo "$stored") <(table "$p2"))"
ok "every change the program showed as stored is on the new primary"

# The cell edit typed before the failure: stored once, or refused in words.
activate "$main"
keys alt+g shift+Tab Down
sleep 1
now=$(table "$p2")
if [ -n "$(windows_named '^groups$')" ]; then
    text=$(read_box "the box refusing the pending edit") || exit 1
    [ -n "$text" ] || fail "the box refusing the pending edit says nothing"
    [ "$now" = "$stored" ] || fail "the refused edit changed the table: $(changed_rows "$stored" "$now")"
    ok "the pending edit was refused with a box: $text"
else
    wait_sql "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = 'pending edit'" 1 10 "the pending edit on the new primary"
    now=$(table "$p2")
    [ "$(changed_rows "$stored" "$now" | wc -l)" = 1 ] && [ "$(wc -l <<<"$now")" = "$(wc -l <<<"$stored")" ] ||
        fail "the pending edit changed more than its row: $(diff <(echo "$stored") <(echo "$now"))"
    ok "the pending edit is stored once on the new primary"
fi
activate "$main"
keys alt+l
no_box "Show data on the new primary"
keys alt+a
wait_sql "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = 'kept name'" 1 10 "Add of the kept name on the new primary"
no_box "Add on the new primary"
shot e2e-failover-promoted.png
ok "Show data and Add reach the new primary without a restart"

# ---- c. a connection lost in the middle of a command --------------------------
log "c. the primary killed while a command waits for a lock"
new_standby a2 "$p2" "$p1"
make_synchronous "$p2"
ok "a new synchronous standby a2 on port $p1"
hold_lock "$p2"
stored=$(table "$p2")
add "during the lock"
# The INSERT waits for the lock (for CommandTimeout, 5 s): kill its server then.
wait_for_lock "$p2"
kill_server b
primary=
text=$(read_box "the box of the Add whose server went away") || exit 1
log "the box said: $text"
grep -Eq "terminating connection|server closed the connection" <<<"$text" ||
    fail "the box does not give the server's words on the lost connection: $text"
no_box "after the lost connection's box"
release_lock
promote a2 "$p1"
[ "$(table "$p1")" = "$stored" ] || fail "the table changed though the Add failed: $(diff <(echo "$stored") <(table "$p1"))"
ok "the Add cut off by its server's end failed with the server's words and stored nothing"
activate "$main"
keys alt+a
wait_sql "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = 'during the lock'" 1 10 "Add again, on the server promoted next"
no_box "Add on a2"
ok "the next command reaches the server promoted next"

# ---- d. waiting for a standby that is gone ----------------------------------
log "d. a commit waiting for a standby that is gone"
new_standby b2 "$p1" "$p2"
make_synchronous "$p1"
ok "a new synchronous standby b2 on port $p2"

# The pointer rests on the main window's empty face (its cursor the
# window's own, never the edit box's); the wait cursor replaces it.
window_geometry "$main" || fail "xwininfo on the main window failed"
timeout 10 xdotool mousemove $((win_x + 60)) $((win_y + 60)) || fail "xdotool mousemove failed"
sleep 0.3
idle=$("$probe") || fail "cursor_probe cannot read the cursor"

# A lock wait stopped from the box: nothing stored, the server's words.
hold_lock "$p1"
stored=$(table "$p1")
put_name "lock stopped"
keys alt+a
wait_for_lock "$p1"
box=$(wait_box wait 4 "the box that says the program still waits for the lock") || exit 1
# The box never takes the focus: Ctrl+Break stops, typed keys do not.
keys ctrl+Pause
text=$(read_box "the box of the lock wait stopped") || exit 1
log "the box said: $text"
grep -q "canceling statement due to user request" <<<"$text" || fail "the stopped lock wait's box lacks the server's words: $text"
release_lock
[ "$(table "$p1")" = "$stored" ] || fail "the stopped Add changed the table: $(diff <(echo "$stored") <(table "$p1"))"
ok "a lock wait stopped from the box stores nothing and says so in the server's words"

# A commit that no standby confirms waits until it is stopped.
pgcluster_ctl "$pg_dir/b2" -m fast -w stop >/dev/null 2>&1 || fail "cannot stop b2"
log "b2 stopped: commits on port $p1 wait for a standby"
put_name "unconfirmed"
pressed=$(date +%s%3N)
keys alt+a
waited=$("$probe" --until-not "$idle" 3000) || fail "no wait cursor within 3 s of Alt+A"
read -r wait_cursor seen <<<"$waited"
log "the wait cursor after $((seen - pressed)) ms"
[ $((seen - pressed)) -le 600 ] || fail "the wait cursor came $((seen - pressed)) ms after Alt+A (about 250 ms expected)"
box=$(wait_box wait 10 "the box that says the program still waits for the commit") || exit 1
shown=$(date +%s%3N)
[ $((shown - pressed)) -ge 1500 ] || fail "the box that says the program waits showed $((shown - pressed)) ms after Alt+A (about 2 s expected)"
[ "$(count_named "$p1" unconfirmed)" = 0 ] || fail "another session sees the row before a standby confirmed it"
shot e2e-failover-waiting.png
ok "the wait cursor $((seen - pressed)) ms and the box $((shown - pressed)) ms after Alt+A"
# The box never takes the focus: Ctrl+Break stops, typed keys do not.
keys ctrl+Pause
text=$(read_box "the box of the commit no standby confirmed") || exit 1
log "the box said: $text"
grep -q "no standby has confirmed it" <<<"$text" && grep -q "canceling wait for synchronous replication" <<<"$text" ||
    fail "the box does not say that no standby confirmed the change, with the server's warning: $text"
[ "$(count_named "$p1" unconfirmed)" = 1 ] || fail "the stopped commit is not on the primary once"
"$probe" --until "$idle" 3000 >/dev/null || fail "the wait cursor stays after the command ended"
no_box "after the box of the unconfirmed change"
ok "stopping the wait leaves the change stored on the primary, and the box says no standby confirmed it"

pgcluster_launch "$pg_dir/b2" "$p2" || fail "b2 did not start again on port $p2"
wait_on "$p1" "SELECT string_agg(state || ' ' || sync_state, ',') FROM pg_stat_replication" "streaming sync" 30 \
    "b2 streaming again"
add "standby back"
wait_sql "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" = 'standby back'" 1 10 "Add once the standby is back"
no_box "Add once the standby is back"
wait_on "$p2" "SELECT count(*) FROM \"Groups\" WHERE \"GroupName\" IN ('unconfirmed', 'standby back')" 2 10 \
    "both rows on the standby"
ok "with the standby back, Add works and the standby has the unconfirmed row too"

close_main
log "all passed"
