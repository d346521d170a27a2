#!/usr/bin/env bash
# The Windows installer and the program it installs, under Wine on a real
# X server, driven with xdotool as a user would:
#   a. groups-setup.exe /S into a new Wine prefix: the programs and what
#      they load under Program Files, the Start menu entry, the entry among
#      the installed programs, the sample database of 200 rows;
#   b. without a database: two error boxes captioned "groups", then the
#      window; Alt+F4 ends it with exit code 0;
#   c. a copy named MEMBERS.EXE titles its boxes "Members";
#   d. with the database: "数据库示例" with its rows; an Add is stored, a
#      name changed in the grid is stored in its row, Delete removes the
#      row under the cursor;
#   e. an Add waiting for another program's lock, stopped with Ctrl+Break:
#      a box says so, nothing is stored, the name stays in its box;
#   f. start /max opens it maximized;
#   g. the silent uninstall removes the programs and keeps the database;
#      /DELETEDATABASE removes it too.
# usage: e2e_installed.sh SETUP LOCKHOLDER AREA
#   (LOCKHOLDER: tests/windows/lockholder.cpp built; AREA: a scratch
#   folder, made anew)
set -euo pipefail
e2e_tag=e2e_installed
source "$(dirname "$0")/../e2e_lib.sh"
[ $# -eq 3 ] || { echo "usage: $0 SETUP LOCKHOLDER AREA" >&2; exit 2; }
setup=$(realpath "$1")
lockholder=$(realpath "$2")
area=$3
rm -rf "$area" && mkdir -p "$area"
area=$(realpath "$area")
outdir=$area
for tool in wine wineboot wineserver; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (bash tools/windows.sh installs it)"
done
e2e_start

# A Wine prefix of the test's own; nothing in the user's home.
export WINEPREFIX=$area/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=$area/home XDG_CONFIG_HOME=$area/home/.config XDG_DATA_HOME=$area/home/.local/share \
    XDG_CACHE_HOME=$area/home/.cache
mkdir -p "$HOME"
stop_wine() { wineserver -k 2>/dev/null || true; }
groups_at_exit stop_wine
timeout 120 wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix"
# Wine's Tahoma for Latin text (Debian's wine does not load its own fonts).
cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
drive=$WINEPREFIX/drive_c
installed="$drive/Program Files/groups"
db=$drive/ProgramData/groups/Member.mdb

# Windows programs are found by their name only: the X server is ours.
windows_named() {
    timeout 5 xdotool search --all --onlyvisible --name "$1" 2>/dev/null
}
start_windows() { # WINDOWS-PATH [ARG...]: start a program of the prefix
    : >"$run_log"
    wine "$@" >"$run_log" 2>&1 &
    prog_pid=$!
    log "started $* (pid $prog_pid)"
}

# --- a. the silent install ---------------------------------------------------
log "a. groups-setup.exe /S"
timeout 120 wine "$setup" /S || fail "the installer exited with $?"
for f in groups.exe groups-initdb.exe uninstall.exe Qt6Core.dll Qt6Widgets.dll sqlite3.dll libpq.dll \
    platforms/qwindows.dll sqldrivers/qsqlite.dll sqldrivers/qsqlpsql.dll libstdc++-6.dll; do
    [ -f "$installed/$f" ] || fail "the installer did not install $f"
done
[ -f "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/groups.lnk" ] || fail "no Start menu entry"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\groups'
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
grep -q 'DisplayVersion.*REG_SZ' <<<"$entry" || fail "no entry among the installed programs: $entry"
grep -q 'Publisher.*REG_SZ *groups developers' <<<"$entry" || fail "the entry names no publisher: $entry"
[ "$(sql 'SELECT count(*) FROM Groups')" = 200 ] || fail "the sample database does not hold 200 rows"
ok "installed: the programs, the Start menu entry, the uninstall entry, the sample database"

# --- b. no database ------------------------------------------------------------
log "b. without a database"
mv "$db" "$db.kept"
start_windows 'C:\Program Files\groups\groups.exe'
box1=$(wait_window '^groups$' 30 "the first error box") || exit 1
shot e2e-installed-error-box.png
activate "$box1"
keys Return
wait_gone "$box1" 10 "the first error box after Return"
box2=$(wait_window '^groups$' 20 "the second error box") || exit 1
[ "$box2" != "$box1" ] || fail "the second error box is the first one again"
activate "$box2"
keys space
wait_gone "$box2" 10 "the second error box after Space"
main=$(wait_window '^数据库示例$' 20 "the main window") || exit 1
ok "two error boxes captioned 'groups', then the window"
close_main
[ ! -e "$db" ] || fail "the program created $db"

# --- c. the title comes from the program file's name ---------------------------
log "c. a copy named MEMBERS.EXE"
cp "$installed/groups.exe" "$installed/MEMBERS.EXE"
start_windows 'C:\Program Files\groups\MEMBERS.EXE'
wait_window '^Members$' 30 "an error box captioned 'Members'" >/dev/null || exit 1
ok "MEMBERS.EXE's error box is captioned 'Members'"
stop_process "$prog_pid"
prog_pid=
wineserver -k 2>/dev/null || true
rm -f "$installed/MEMBERS.EXE"
mv "$db.kept" "$db"

# --- d. the rows, and an Add ----------------------------------------------------
log "d. with the database"
start_windows 'C:\Program Files\groups\groups.exe'
main=$(wait_window '^数据库示例$' 30 "the main window") || exit 1
sleep 1
shot e2e-installed-window.png
type_name "Wine add"
keys alt+a
wait_sql "SELECT ID FROM Groups WHERE GroupName = 'Wine add'" 201 10 "the Add"
ok "Add stored 'Wine add' as ID 201"
# The list was read anew: row 1 is current. Its name, changed in the grid
# (a click on the cell, F2, the new text, Return), is stored by Down.
activate "$main"
timeout 10 xdotool mousemove --window "$main" 342 164 click 1 || fail "cannot click the grid"
sleep 0.3
keys F2 ctrl+a
timeout 10 xdotool type --delay 30 "Edited" || fail "xdotool type failed"
keys Return Down
wait_sql "SELECT GroupName FROM Groups WHERE ID = 1" Edited 10 "the grid edit of row 1"
ok "a name changed in the grid is stored in its row"
# Down made row 2 current: Delete removes it and no other.
keys alt+g alt+d
wait_sql "SELECT count(*) FROM Groups WHERE ID = 2" 0 10 "Delete of row 2"
[ "$(sql 'SELECT count(*) FROM Groups')" = 200 ] || fail "Delete removed more than one row"
ok "Delete removed the row under the cursor"
close_main

# --- e. a wait, and Stop ---------------------------------------------------------
log "e. an Add waiting for another program's lock, then Ctrl+Break"
start_windows 'C:\Program Files\groups\groups.exe'
main=$(wait_window '^数据库示例$' 30 "the main window") || exit 1
sleep 1
lock_out=$area/lockholder.out
WINEPATH='C:\Program Files\groups' wine "$lockholder" 'C:\ProgramData\groups\Member.mdb' 20000 >"$lock_out" 2>&1 &
lock_pid=$!
wait_for 20 grep -q locked "$lock_out" || fail "the lock holder did not take the lock: $(cat "$lock_out")"
type_name "ab"
keys alt+a
wait_box_id=$(wait_window '^groups$' 8 "the wait box") || exit 1
ok "the Add waits, with its box"
keys ctrl+Pause
wait_gone "$wait_box_id" 10 "the wait box after Ctrl+Break"
stopped=$(wait_window '^groups$' 10 "the box of the stopped Add") || exit 1
shot e2e-installed-stopped.png
sleep 1
viewable "$stopped" || fail "the stop's box went away unanswered"
activate "$stopped"
keys Return
wait_gone "$stopped" 10 "the stop's box after Return"
# The other program's lock ends; then nothing of the Add may be there.
stop_process "$lock_pid"
wait_for 20 ! process_running "$lock_pid" || fail "the lock holder did not end"
[ "$(sql "SELECT count(*) FROM Groups WHERE GroupName = 'ab'")" = 0 ] || fail "the stopped Add was stored"
text=$(edit_box_text) || exit 1
[ "$text" = ab ] || fail "after the stop the name box reads '$text', expected 'ab'"
ok "Ctrl+Break stopped the Add: its box came, nothing was stored, the name stays"
close_main

# --- f. start /max ---------------------------------------------------------------
log "f. start /max"
start_windows start /max /wait 'C:\Program Files\groups\groups.exe'
main=$(wait_window '^数据库示例$' 30 "the main window") || exit 1
sleep 1
window_geometry "$main" || fail "the window went away"
screen_w=$(xdpyinfo 2>/dev/null | sed -n 's/^ *dimensions: *\([0-9]*\)x.*/\1/p')
[ -n "$screen_w" ] || screen_w=$(xwininfo -root | sed -n 's/^ *Width: *//p')
((win_w >= screen_w - 16)) || fail "start /max: the window is $win_w wide on a screen of $screen_w"
shot e2e-installed-maximized.png
ok "start /max opens the window maximized ($win_w of $screen_w)"
close_main

# --- g. uninstall ------------------------------------------------------------------
log "g. the silent uninstall"
timeout 60 wine 'C:\Program Files\groups\uninstall.exe' /S || fail "the uninstaller exited with $?"
wait_for 20 test ! -e "$installed/groups.exe" || fail "the uninstaller left groups.exe"
[ ! -e "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/groups.lnk" ] || fail "the Start menu entry stays"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry stays"
[ "$(sql "SELECT count(*) FROM Groups WHERE GroupName = 'Wine add'")" = 1 ] || fail "the database was not kept"
ok "the uninstaller removed the programs and kept the database"
timeout 120 wine "$setup" /S || fail "the second install exited with $?"
[ "$(sql 'SELECT count(*) FROM Groups')" = 200 ] || fail "a new install replaced the database"
timeout 60 wine 'C:\Program Files\groups\uninstall.exe' /S /DELETEDATABASE || fail "the uninstaller exited with $?"
wait_for 20 test ! -e "$db" || fail "/DELETEDATABASE left the database"
ok "a new install keeps the database; /DELETEDATABASE removes it"
