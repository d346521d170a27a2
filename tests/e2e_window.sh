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
# e2e-after-delete.png, e2e-scrolled.png, e2e-window-{120,144,192}dpi.png,
# e2e-window-restored.png, and e2e-failure.png when a check fails.
#
# The X server, the window manager and the helpers: tests/e2e_lib.sh.
set -uo pipefail

e2e_tag=e2e
# shellcheck source=e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh"
e2e_area_args "$@"

[ -x "$prog" ] || fail "no program at $prog"
[ -x "$initdb" ] || fail "no groups-initdb at $initdb"
mkdir -p "$area" || fail "cannot make $area"
rm -f "$outdir"/e2e-*.png
e2e_start

check_frame() { # WINDOW: the outer frame (client plus the window manager's frame) is 870x500 at 192,130
    local cx cy cw ch extents fl fr ft fb ox oy ow oh
    window_geometry "$1" || fail "xwininfo on the main window failed"
    cx=$win_x cy=$win_y cw=$win_w ch=$win_h
    extents=$(timeout 5 xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
    IFS=, read -r fl fr ft fb <<<"$extents"
    [ -n "$cx" ] && [ -n "$cw" ] && [ -n "$fb" ] || fail "cannot read the main window's geometry: ${cw}x$ch at $cx,$cy / extents '$extents'"
    ox=$((cx - fl)) oy=$((cy - ft)) ow=$((cw + fl + fr)) oh=$((ch + ft + fb))
    log "client ${cw}x${ch} at $cx,$cy; frame left/right/top/bottom $fl/$fr/$ft/$fb; outer ${ow}x${oh} at $ox,$oy"
    [ "$ox,$oy" = "192,130" ] || fail "the window's frame starts at $ox,$oy, expected 192,130"
    [ "${ow}x${oh}" = 870x500 ] || fail "the window's outer size is ${ow}x${oh}, expected 870x500"
    ok "outer frame ${ow}x${oh} at $ox,$oy"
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
stop_process "$prog_pid"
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
stop_process "$prog_pid"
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
type_name "$name"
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

# --- e. the vertical scroll bar moves the current row -------------------------

# Places in the main window's client area, from its stored description: the
# grid is 320x120 at 160,136; the vertical bar is its right edge (its
# arrows 15 pixels high), the horizontal bar its bottom, the indicator
# column its left edge under the title row.
grid_x=160 grid_y=136 grid_w=320 grid_h=120
client_origin() { # sets cx cy: the main window's client area on the screen
    window_geometry "$main" || fail "xwininfo on the main window failed"
    cx=$win_x cy=$win_y
}
bar_x() { echo $((cx + grid_x + grid_w - 8)); }
click_at() { # X Y
    # (no --sync: it waits for ever when the pointer is there already)
    timeout 10 xdotool mousemove "$1" "$2" sleep 0.1 click 1 || fail "xdotool click at $1,$2 failed"
    sleep 0.2
}
drag_thumb() { # FROM_Y TO_Y: press on the thumb, move in steps, let go
    local x
    x=$(bar_x)
    timeout 10 xdotool mousemove "$x" "$1" sleep 0.1 mousedown 1 sleep 0.2 \
        mousemove "$x" $(((${1} + ${2}) / 2)) sleep 0.2 mousemove "$x" "$2" sleep 0.2 mouseup 1 \
        || fail "xdotool drag from $1 to $2 failed"
    sleep 0.3
}
# The current row's mark (black on the face colour) shows in the indicator
# column: the current row is in view.
mark_in_view() { # WHAT
    local file=$outdir/e2e-scroll.png darkest
    timeout 10 import -window root "$file" || fail "screenshot for $1 failed"
    darkest=$(convert "$file" -crop "8x$((grid_h - 36))+$((cx + grid_x + 2))+$((cy + grid_y + 19))" -colorspace gray \
        -format '%[fx:minima]' info:) || fail "cannot read the screenshot for $1"
    awk -v d="$darkest" 'BEGIN { exit !(d < 0.3) }' || fail "$1: no current row's mark in the indicator column (darkest $darkest)"
}
delete_in_view() { # WHAT: Alt+D deletes one row; prints its ID
    local before got gone
    before=$(sql 'select group_concat(ID) from (select ID from Groups order by ID)')
    activate "$main"
    keys alt+d
    # The check below says what went wrong if no row went within 10 s.
    wait_for 10 output_is "$(($(tr ',' '\n' <<<"$before" | wc -l) - 1))" sql 'select count(*) from Groups'
    gone=$(comm -23 <(tr ',' '\n' <<<"$before" | sort) <(sql 'select ID from Groups' | sort))
    [ "$(wc -w <<<"$gone")" = 1 ] || fail "$1: Alt+D deleted '$gone', expected one row"
    [ -z "$(windows_named '^groups$')" ] || fail "$1: an error box shows after Delete"
    echo "$gone"
}

# A new database of N rows, the program started on it, and where the
# scroll bar's arrows are (main, up_arrow, down_arrow).
open_with_rows() { # N
    rm -f "$db" "$db-journal"
    timeout 60 "$initdb" --rows "$1" "$db" >/dev/null || fail "groups-initdb --rows $1 failed"
    start_program
    main=$(wait_window '^数据库示例$' 30 "the main window") || exit 1
    sleep 0.5
    client_origin
    down_arrow=$((cy + grid_y + grid_h - 21))
    up_arrow=$((cy + grid_y + 8))
}

log "e. the vertical scroll bar, 20 rows"
open_with_rows 20
for _ in 1 2 3; do click_at "$(bar_x)" "$down_arrow"; done
mark_in_view "three clicks on the down arrow"
gone=$(delete_in_view "three clicks on the down arrow") || exit 1
[ "$gone" = 4 ] || fail "three clicks on the down arrow, then Alt+D deleted ID $gone, expected 4"
ok "three clicks on the down arrow, then Alt+D: ID 4 deleted, the row in view"
click_at "$(bar_x)" "$up_arrow"
gone=$(delete_in_view "a click on the up arrow") || exit 1
[ "$gone" = 3 ] || fail "a click on the up arrow, then Alt+D deleted ID $gone, expected 3"
ok "the up arrow, then Alt+D: ID 3 deleted"
# The track below the thumb: a page further, in view.
click_at "$(bar_x)" "$((down_arrow - 14))"
mark_in_view "a click on the track"
gone=$(delete_in_view "a click on the track") || exit 1
[ "$gone" -ge 6 ] && [ "$gone" -le 12 ] || fail "a click on the track, then Alt+D deleted ID $gone, expected a page further (6 to 12)"
ok "the track, then Alt+D: ID $gone deleted, the row in view"
# The thumb, from the top (Ctrl+Home) dragged past the end: the last row.
activate "$main"
keys ctrl+Home
drag_thumb "$((up_arrow + 14))" "$((down_arrow + 30))"
mark_in_view "the thumb dragged to the end"
gone=$(delete_in_view "the thumb dragged to the end") || exit 1
[ "$gone" = 20 ] || fail "the thumb dragged to the end, then Alt+D deleted ID $gone, expected 20"
ok "the thumb dragged to the end, then Alt+D: ID 20 deleted"
shot e2e-scrolled.png
close_main

log "e. the vertical scroll bar, 200,000 rows"
open_with_rows 200000
# The groove runs from under the up arrow to over the down arrow: its
# middle holds the thumb's middle for a row about half-way down.
drag_thumb "$((up_arrow + 12))" "$(((up_arrow + down_arrow) / 2))"
mark_in_view "the thumb dragged to the bar's middle"
gone=$(delete_in_view "the thumb dragged to the bar's middle") || exit 1
[ "$gone" -ge 60000 ] && [ "$gone" -le 140000 ] || fail "the thumb dragged to the bar's middle, then Alt+D deleted ID $gone, expected one in the middle part of the list"
ok "the thumb dragged to the bar's middle, then Alt+D: ID $gone deleted, the row in view"
close_main
[ "$(sql 'pragma integrity_check')" = ok ] || fail "the database fails its integrity check"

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

# --- f. started minimized, then restored: the same frame ----------------------

log "f. started minimized"
start_program "$(command -v env)" GROUPS_SHOW_COMMAND=minimized "$prog"
main=
iconic_main() {
    main=$(timeout 5 xdotool search --pid "$prog_pid" --name '^数据库示例$' 2>/dev/null | head -n1)
    [ -n "$main" ] && timeout 5 xprop -id "$main" WM_STATE 2>/dev/null | grep -q 'window state: Iconic' && return 0
    process_running "$prog_pid" || fail "the program ended before its window was made"
    return 1
}
wait_for 20 iconic_main
timeout 5 xprop -id "$main" WM_STATE 2>/dev/null | grep -q 'window state: Iconic' \
    || fail "the window started minimized is not iconic: $(timeout 5 xprop -id "$main" WM_STATE 2>&1)"
[ -z "$(windows_named '^数据库示例$')" ] || fail "the window started minimized shows"
ok "only the icon shows"
# The window manager's activate restores it, as a click on its taskbar entry does.
timeout 10 xdotool windowactivate "$main" >/dev/null 2>&1
wait_viewable "$main" 10 "the window activated after starting minimized"
sleep 1
check_frame "$main"
shot e2e-window-restored.png
close_main

log "all passed"
