#!/usr/bin/env bash
# End-to-end test of the real program in a real X server, driven with xdotool
# as a user would drive it.
#
#   e2e_window.sh PROGRAM INITDB AREA
#
# PROGRAM is a build of the program whose database is AREA/Member.mdb, INITDB
# is groups-initdb. The test owns AREA and removes and creates the database
# there. Screenshots are left beside AREA (the tests' build folder):
# e2e-error-box.png, e2e-missing-db.png, e2e-window.png, e2e-after-add.png,
# e2e-after-delete.png, and e2e-failure.png when a check fails.
#
# Uses the X server named by GROUPS_TEST_DISPLAY (tools/test.sh starts one
# with openbox); without it, starts its own Xvfb and openbox and stops them
# at exit. Every wait is bounded; any failure exits non-zero with a message.
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 PROGRAM INITDB AREA" >&2
    exit 2
fi
prog=$(realpath "$1")
initdb=$(realpath "$2")
area=$3
db=$area/Member.mdb
outdir=$(realpath "$(dirname "$area")")

prog_pid=
x_pid=
wm_pid=
x_log=
run_log=
keymap_saved=

# Messages go to stderr: stdout of the helpers below carries their results.
log() { echo "[e2e] $*" >&2; }
ok() { echo "[e2e] ok: $*" >&2; }
fail() {
    echo "[e2e] FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ] && timeout 10 import -window root "$outdir/e2e-failure.png" 2>/dev/null; then
        echo "[e2e] the screen at the failure: $outdir/e2e-failure.png" >&2
    fi
    if [ -n "$run_log" ] && [ -s "$run_log" ]; then
        echo "[e2e] the program's output:" >&2
        sed 's/^/    /' "$run_log" >&2
    fi
    exit 1
}

stop_pid() { # PID: TERM, then KILL if it is still there after 2 s
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    stop_pid "$prog_pid"
    [ -n "${dpi_set:-}" ] && timeout 10 xrdb -remove >/dev/null 2>&1
    if [ -n "$keymap_saved" ]; then
        timeout 10 xkbcomp -w 0 "$keymap_saved" "$DISPLAY" >/dev/null 2>&1
        rm -f "$keymap_saved"
    fi
    stop_pid "$wm_pid"
    stop_pid "$x_pid"
    [ -n "$x_log" ] && rm -f "$x_log"
    [ -n "$run_log" ] && rm -f "$run_log"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM HUP

for tool in xdotool xwininfo xprop xkbcomp xrdb import sqlite3; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (bash tools/deps.sh installs it)"
done
[ -x "$prog" ] || fail "no program at $prog"
[ -x "$initdb" ] || fail "no groups-initdb at $initdb"
mkdir -p "$area" || fail "cannot make $area"
run_log=$(mktemp)
rm -f "$outdir"/e2e-*.png

# --- the X server and its window manager -------------------------------------

if [ -n "${GROUPS_TEST_DISPLAY:-}" ]; then
    export DISPLAY=$GROUPS_TEST_DISPLAY
    log "using the X server at $DISPLAY"
else
    for tool in Xvfb openbox; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (bash tools/deps.sh installs it)"
    done
    x_log=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$x_log" >/dev/null 2>&1 &
    x_pid=$!
    for _ in $(seq 100); do
        [ -s "$x_log" ] && break
        kill -0 "$x_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$x_log" ] || fail "Xvfb did not start within 10 s"
    export DISPLAY=":$(head -n1 "$x_log")"
fi
wm_running() { timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# The window manager announces itself on the root window; the frame and focus
# checks below need it. One that does not come up is started once more.
for attempt in 1 2; do
    if [ -z "${GROUPS_TEST_DISPLAY:-}" ] && ! wm_running; then
        stop_pid "$wm_pid"
        openbox >>"$run_log" 2>&1 &
        wm_pid=$!
        log "started openbox at $DISPLAY"
    fi
    for _ in $(seq 50); do
        wm_running && break
        sleep 0.1
    done
    wm_running && break
done
wm_running || fail "no window manager runs on $DISPLAY within 10 s"

# --- helpers ------------------------------------------------------------------

start_program() { # [FILE [ARG...]]: start the program (or a copy of it)
    : >"$run_log"
    local file=${1:-$prog}
    [ $# -gt 0 ] && shift
    env -u GROUPS_SHOW_COMMAND QT_QPA_PLATFORM=xcb "$file" "$@" >"$run_log" 2>&1 &
    prog_pid=$!
    log "started $(basename "$file") $* (pid $prog_pid)"
}

check_frame() { # WINDOW: the outer frame (client plus the window manager's frame) is 870x500 at 192,130
    local info cx cy cw ch extents fl fr ft fb ox oy ow oh
    info=$(timeout 5 xwininfo -id "$1") || fail "xwininfo on the main window failed"
    cx=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    cy=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    cw=$(sed -n 's/^ *Width: *//p' <<<"$info")
    ch=$(sed -n 's/^ *Height: *//p' <<<"$info")
    extents=$(timeout 5 xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
    IFS=, read -r fl fr ft fb <<<"$extents"
    [ -n "$cx" ] && [ -n "$cw" ] && [ -n "$fb" ] || fail "cannot read the main window's geometry: $info / extents '$extents'"
    ox=$((cx - fl)) oy=$((cy - ft)) ow=$((cw + fl + fr)) oh=$((ch + ft + fb))
    log "client ${cw}x${ch} at $cx,$cy; frame left/right/top/bottom $fl/$fr/$ft/$fb; outer ${ow}x${oh} at $ox,$oy"
    [ "$ox,$oy" = "192,130" ] || fail "the window's frame starts at $ox,$oy, expected 192,130"
    [ "${ow}x${oh}" = 870x500 ] || fail "the window's outer size is ${ow}x${oh}, expected 870x500"
    ok "outer frame ${ow}x${oh} at $ox,$oy"
}

# The visible windows of the program whose title matches the regex.
windows_named() {
    timeout 5 xdotool search --all --pid "$prog_pid" --onlyvisible --name "$1" 2>/dev/null
}

wait_window() { # REGEX SECONDS WHAT: print the first window's id
    local re=$1 secs=$2 what=$3 ids
    for _ in $(seq $((secs * 10))); do
        ids=$(windows_named "$re")
        if [ -n "$ids" ]; then
            echo "$ids" | head -n1
            return 0
        fi
        kill -0 "$prog_pid" 2>/dev/null || fail "the program ended while waiting for $what"
        sleep 0.1
    done
    [ -z "$(windows_named '^groups$')" ] || fail "$what did not appear within $secs s; an error box 'groups' shows instead"
    fail "$what did not appear within $secs s"
}

wait_gone() { # WINDOW SECONDS WHAT
    for _ in $(seq $(($2 * 10))); do
        timeout 5 xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
        sleep 0.1
    done
    fail "$3 is still shown after $2 s"
}

activate() { # WINDOW: give it the focus, as a click on it would
    timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || fail "cannot activate window $1"
}

keys() { # KEY...: press keys in the focused window
    timeout 10 xdotool key --clearmodifiers --delay 50 "$@" || fail "xdotool key $* failed"
}

wait_exit() { # SECONDS: wait for the program to end; its exit code in exit_rc
    for _ in $(seq $(($1 * 10))); do
        kill -0 "$prog_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$prog_pid" 2>/dev/null && fail "the program did not end within $1 s of closing its window"
    exit_rc=0
    wait "$prog_pid" || exit_rc=$?
    prog_pid=
}

close_main() { # Alt+F4 on the main window ends the program with exit code 0
    activate "$main"
    keys alt+F4
    wait_exit 20
    [ "$exit_rc" = 0 ] || fail "the program exited with $exit_rc after Alt+F4, expected 0"
    ok "Alt+F4 ends the program with exit code 0"
}

shot() { # FILE: screenshot of the whole screen into the tests' build folder
    timeout 10 import -window root "$outdir/$1" || fail "screenshot $1 failed"
    log "screenshot: $outdir/$1"
}

sql() { # QUERY
    timeout 10 sqlite3 -batch "$db" "$1"
}

wait_sql() { # QUERY EXPECTED SECONDS WHAT
    local got
    for _ in $(seq $(($3 * 10))); do
        got=$(sql "$1" 2>&1)
        [ "$got" = "$2" ] && return 0
        sleep 0.1
    done
    fail "$4: \`$1\` gives '$got', expected '$2' (waited $3 s)"
}

# xdotool types a character missing from the keyboard map by binding it to a
# spare key for an instant; a busy program may read that key only after the
# binding is gone and lose the character. So the characters the test types
# get keys of their own before the program starts (restored at exit).
map_chars() { # KEYSYM...
    keymap_saved=$(mktemp)
    timeout 10 xkbcomp -xkb "$DISPLAY" "$keymap_saved" 2>/dev/null \
        || fail "cannot read the keyboard map (xkbcomp)"
    local new
    new=$(mktemp)
    awk -v syms="$*" '
        NR == FNR {
            if ($0 ~ /^xkb_keycodes/) kc = 1
            else if ($0 ~ /^xkb_symbols/) sy = 1
            else if ($0 ~ /^};/) kc = sy = 0
            if (kc && $0 ~ /^ *<[^>]+> *= *[0-9]+;/) {
                name = $0; sub(/^ *</, "", name); sub(/>.*/, "", name)
                code = $0; sub(/.*= */, "", code); sub(/;.*/, "", code)
                if (code + 0 >= 9 && code + 0 <= 255) codes[name] = code + 0
            }
            if (sy && $0 ~ /^ *key </) {
                name = $0; sub(/^ *key </, "", name); sub(/>.*/, "", name); used[name] = 1
            }
            next
        }
        FNR == 1 {
            n = split(syms, want, " ")
            for (i = 1; i <= n; i++) {
                best = ""
                for (k in codes)
                    if (!(k in used) && (best == "" || codes[k] > codes[best])) best = k
                if (best == "") exit 3
                used[best] = 1
                line[i] = sprintf("    key <%s> { [ %s ] };", best, want[i])
            }
        }
        /^xkb_symbols/ { sy = 1 }
        sy && /^};/ { for (i = 1; i <= n; i++) print line[i]; sy = 0 }
        { print }
    ' "$keymap_saved" "$keymap_saved" >"$new" || fail "no spare key in the keyboard map"
    # The server may take a moment to settle a new map: load it, read it
    # back, and try again a few times before giving up.
    local attempt sym taken
    for attempt in 1 2 3 4 5; do
        timeout 10 xkbcomp -w 0 "$new" "$DISPLAY" >/dev/null 2>&1 || fail "cannot load the keyboard map (xkbcomp)"
        taken=1
        for sym in "$@"; do
            timeout 10 xkbcomp -xkb "$DISPLAY" - 2>/dev/null | grep -q "\[ *$sym *\]" || taken=0
        done
        [ "$taken" = 1 ] && break
        sleep 0.2
    done
    rm -f "$new"
    [ "$taken" = 1 ] || fail "the keyboard map did not take $*"
}

# --- a. no database: two error boxes, then the empty window ------------------

log "a. without a database"
rm -f "$db" "$db-journal" "$db-wal" "$db-shm"
[ -z "$(ls -A "$area")" ] || fail "$area is not empty: $(ls -A "$area")"
start_program

box1=$(wait_window '^groups$' 20 "the first error box") || exit 1
[ -z "$(windows_named '^数据库示例$')" ] || fail "the main window shows before the error boxes are answered"
ok "first error box (caption 'groups')"
shot e2e-error-box.png
activate "$box1"
keys Return
wait_gone "$box1" 10 "the first error box after Return"

box2=$(wait_window '^groups$' 20 "the second error box") || exit 1
[ "$box2" != "$box1" ] || fail "the second error box is the first one again"
[ -z "$(windows_named '^数据库示例$')" ] || fail "the main window shows before the second error box is answered"
ok "second error box (caption 'groups')"
activate "$box2"
keys space
wait_gone "$box2" 10 "the second error box after Space"

main=$(wait_window '^数据库示例$' 20 "the main window") || exit 1
sleep 0.5
[ -z "$(windows_named '^groups$')" ] || fail "a third error box shows with the main window"
ok "main window '数据库示例' after both boxes, no further box"

check_frame "$main"

# Showing the data without a database reports the error in a box and keeps
# the window; it must not create the file either.
activate "$main"
keys alt+l
box3=$(wait_window '^groups$' 20 "the error box of Show data without a database") || exit 1
ok "Show data (Alt+L) without a database reports an error"
activate "$box3"
keys Return
wait_gone "$box3" 10 "the error box of Show data after Return"
[ -n "$(windows_named '^数据库示例$')" ] || fail "the main window went away after the error"
shot e2e-missing-db.png

close_main
[ ! -e "$db" ] || fail "the program created $db"
[ -z "$(ls -A "$area")" ] || fail "the program left files in $area: $(ls -A "$area")"
ok "no database file was created"

# --- b. the title comes from the program's file name -------------------------

log "b. a copy of the program named GroupAdmin.bin"
copy_dir=$outdir/e2e-renamed
rm -rf "$copy_dir"
mkdir -p "$copy_dir" && cp "$prog" "$copy_dir/GroupAdmin.bin" || fail "cannot copy the program"
start_program "$copy_dir/GroupAdmin.bin"
wait_window '^Groupadmin$' 20 "an error box captioned 'Groupadmin'" >/dev/null || exit 1
[ -z "$(windows_named '^groups$')" ] || fail "the renamed program still shows the caption 'groups'"
ok "the renamed program's error box is captioned 'Groupadmin'"
stop_pid "$prog_pid"
prog_pid=
rm -rf "$copy_dir"
[ ! -e "$db" ] || fail "the renamed program created $db"

# A program file named .hidden has an empty title: the error box has no
# caption and still works.
log "b. a copy of the program named .hidden"
mkdir -p "$copy_dir" && cp "$prog" "$copy_dir/.hidden" || fail "cannot copy the program"
start_program "$copy_dir/.hidden"
for n in 1 2; do
    box=$(wait_window '^$' 20 "error box $n captioned ''") || exit 1
    for prop in WM_NAME _NET_WM_NAME; do
        caption=$(timeout 5 xprop -id "$box" "$prop" | sed -n 's/^[^=]*= *"\(.*\)"$/\1/p')
        [ -z "$caption" ] || fail "$prop of the error box of .hidden is '$caption', expected ''"
    done
    activate "$box"
    keys Return
    wait_gone "$box" 10 "error box $n of .hidden after Return"
done
wait_window '^数据库示例$' 20 "the main window of .hidden" >/dev/null || exit 1
ok "the error boxes of .hidden have an empty caption and close with Return"
stop_pid "$prog_pid"
prog_pid=
rm -rf "$copy_dir"

# --- c. with a database: show, add, delete ------------------------------------

log "c. with a database of 5 rows"
map_chars U7EC4 # 组
timeout 30 "$initdb" --rows 5 "$db" >/dev/null || fail "groups-initdb --rows 5 failed"
[ "$(sql 'select count(*) from Groups')" = 5 ] || fail "groups-initdb did not make 5 rows"
ids_before=$(sql 'select group_concat(ID) from (select ID from Groups order by ID)')
first_id=$(sql 'select ID from Groups order by ID limit 1')
[ "$first_id" = 1 ] || fail "the first row's ID is '$first_id', expected 1"

# The program reads no arguments, and hands none to the toolkit: these would
# mirror the window, move it, restyle it and retitle it.
start_program "$prog" -reverse -qwindowgeometry 300x200+10+10 -qwindowtitle Other -style windows
main=$(wait_window '^数据库示例$' 20 "the main window") || exit 1
sleep 0.5
[ -z "$(windows_named '^groups$')" ] || fail "an error box shows although the database exists"
ok "main window without an error box"
check_frame "$main"
# A taskbar or pager that shows icon names shows the application title.
for prop in WM_ICON_NAME _NET_WM_ICON_NAME; do
    icon_name=$(timeout 5 xprop -id "$main" "$prop" | sed -n 's/^[^=]*= *"\(.*\)"$/\1/p')
    [ "$icon_name" = groups ] || fail "$prop of the main window is '$icon_name', expected 'groups'"
done
ok "icon name 'groups' on the main window"
shot e2e-window.png

# Add a name holding a quote and Chinese: stored exactly as typed.
name="O'Brien 组"
activate "$main"
keys alt+g
timeout 10 xdotool type --delay 30 "$name" || fail "xdotool type failed"
keys alt+a
wait_sql "select count(*) from Groups where GroupName='O''Brien 组'" 1 10 "Add (Alt+A) of \"$name\""
[ "$(sql 'select count(*) from Groups')" = 6 ] || fail "after Add the table holds $(sql 'select count(*) from Groups') rows, expected 6"
new_id=$(sql "select ID from Groups where GroupName='O''Brien 组'")
[ "$(sql "select hex(GroupName) from Groups where ID=$new_id")" = "$(printf '%s' "$name" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)" ] \
    || fail "the stored name differs from the typed one in its bytes"
ok "Add stored \"$name\" exactly (ID $new_id)"
sleep 0.5
[ -z "$(windows_named '^groups$')" ] || fail "an error box shows after Add"
shot e2e-after-add.png

# Delete from the edit box: the list was re-read after Add, so the current
# row is the first one (ID 1), and exactly that row goes.
activate "$main"
keys alt+g alt+d
wait_sql "select count(*) from Groups where ID=$first_id" 0 10 "Delete (Alt+D) of the first row"
expected_ids=$(echo "$ids_before,$new_id" | cut -d, -f2-)
ids_after=$(sql 'select group_concat(ID) from (select ID from Groups order by ID)')
[ "$ids_after" = "$expected_ids" ] || fail "after Delete the IDs are $ids_after, expected $expected_ids"
ok "Delete removed exactly the first row (IDs now $ids_after)"
sleep 0.5
[ -z "$(windows_named '^groups$')" ] || fail "an error box shows after Delete"
shot e2e-after-delete.png

close_main
[ "$(sql 'pragma integrity_check')" = ok ] || fail "the database fails its integrity check"
ok "the database is intact"

# --- d. denser screens: the outer frame stays 870x500 device pixels ----------

dpi_set=
for dpi in 120 144 192; do
    log "d. at $dpi pixels per inch"
    echo "Xft.dpi: $dpi" | timeout 10 xrdb -merge || fail "xrdb -merge failed"
    dpi_set=1
    start_program
    main=$(wait_window '^数据库示例$' 20 "the main window at $dpi dpi") || exit 1
    sleep 1
    check_frame "$main"
    shot "e2e-window-${dpi}dpi.png"
    close_main
done
timeout 10 xrdb -remove
dpi_set=

log "all passed"
