# Sourced by the end-to-end scripts that drive the real program in a real X
# server with xdotool. Before sourcing, the script sets
#   e2e_tag  the prefix of its messages and of its failure screenshot
# and, before or right after (e2e_area_args does for the usual arguments),
#   prog     the program start_program starts unless told another
#   db       the database sql and wait_sql read
#   outdir   the folder of screenshots: TAG-failure.png when a check fails
# then calls e2e_start, which checks the tools, makes the program's log,
# and joins the X server named by GROUPS_TEST_DISPLAY (ctest's fixture
# starts one with openbox) or starts its own with tools/xserver.sh, stopped
# at exit. Every wait is bounded; any failure exits non-zero with a
# message. Further clean-up goes through groups_at_exit.
source "$(dirname "${BASH_SOURCE[0]}")/../tools/service.sh"

# The tools driven here read and print text in the locale's encoding
# (xdotool types it, xprop prints titles): they get a UTF-8 locale whatever
# the test was started with, and the program the locale it was started
# with.
if [ -n "${LC_ALL+set}" ]; then
    program_locale=("LC_ALL=$LC_ALL")
else
    program_locale=(-u LC_ALL)
fi
export LC_ALL=C.UTF-8

prog_pid=
run_log=
keymap_saved=
dpi_set=

# Messages go to stderr: stdout of the helpers below carries their results.
log() { echo "[$e2e_tag] $*" >&2; }
ok() { echo "[$e2e_tag] ok: $*" >&2; }
fail() {
    echo "[$e2e_tag] FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ] && timeout 10 import -window root "$outdir/$e2e_tag-failure.png" 2>/dev/null; then
        echo "[$e2e_tag] the screen at the failure: $outdir/$e2e_tag-failure.png" >&2
        describe_windows >&2
    fi
    if [ -n "$run_log" ] && [ -s "$run_log" ]; then
        echo "[$e2e_tag] the program's output:" >&2
        sed 's/^/    /' "$run_log" >&2
    fi
    exit 1
}

# The program's windows at a failure: which are shown, where, and which
# look like a message box (an icon at the left) to the checks here.
describe_windows() {
    local id
    process_running "$prog_pid" || return 0
    echo "[$e2e_tag] the program's windows:"
    for id in $(timeout 5 xdotool search --all --pid "$prog_pid" --name . 2>/dev/null); do
        window_geometry "$id" || continue
        printf '    %s %s: %sx%s at %s,%s, %s%s\n' "$id" "$win_title" "$win_w" "$win_h" "$win_x" "$win_y" "$win_state" \
            "$([ "$win_state" = IsViewable ] && has_icon "$id" && echo ', with an icon')"
    done
}

cleanup() {
    stop_process "$prog_pid"
    [ -n "${dpi_set:-}" ] && timeout 10 xrdb -remove >/dev/null 2>&1
    if [ -n "$keymap_saved" ]; then
        timeout 10 xkbcomp -w 0 "$keymap_saved" "$DISPLAY" >/dev/null 2>&1
        rm -f "$keymap_saved"
    fi
    [ -n "$run_log" ] && rm -f "$run_log"
}
groups_at_exit cleanup
trap 'fail "interrupted"' INT TERM HUP

# A case this machine cannot run: skipped (exit 77, which ctest counts as
# a skip) with its reason, or a failure in a strict run.
skip() { # REASON
    if groups_test_strict; then
        fail "cannot run here, and a strict run may not skip: $1"
    fi
    echo "[$e2e_tag] SKIP: $1" >&2
    exit 77
}

# For the scripts run as SCRIPT PROGRAM INITDB AREA: PROGRAM is a build of
# the program whose database is AREA/Member.mdb, INITDB is groups-initdb.
# Sets prog, initdb, area, db, and outdir (the folder holding AREA).
e2e_area_args() {
    if [ $# -ne 3 ]; then
        echo "usage: $0 PROGRAM INITDB AREA" >&2
        exit 2
    fi
    prog=$(realpath "$1")
    initdb=$(realpath "$2")
    area=$3
    db=$area/Member.mdb
    outdir=$(realpath "$(dirname "$area")")
}

# For the scripts run as SCRIPT PROGRAM INITDB [FILE...], USAGE naming the
# arguments ("PROGRAM INITDB" and any more): PROGRAM is a build of the
# program, INITDB is groups-initdb. Sets prog, initdb, outdir (PROGRAM's
# folder) and e2e_files (the absolute paths of the further arguments).
e2e_program_args() { # USAGE ARG...
    local usage=$1 words f
    shift
    read -ra words <<<"$usage"
    if [ $# -ne ${#words[@]} ]; then
        echo "usage: $0 $usage" >&2
        exit 2
    fi
    prog=$(realpath "$1")
    initdb=$(realpath "$2")
    outdir=$(dirname "$prog")
    shift 2
    e2e_files=()
    for f in "$@"; do e2e_files+=("$(realpath "$f")"); done
}

e2e_start() {
    local tool
    for tool in xdotool xwininfo xprop xkbcomp xrdb import sqlite3; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (bash tools/deps.sh installs it)"
    done
    run_log=$(mktemp)
    [ -z "${GROUPS_TEST_UNAVAILABLE_XSERVER:-}" ] || skip "no X server: $GROUPS_TEST_UNAVAILABLE_XSERVER"
    if [ -z "${GROUPS_TEST_DISPLAY:-}" ]; then
        for tool in Xvfb openbox; do
            command -v "$tool" >/dev/null || skip "$tool is not installed (bash tools/deps.sh installs it)"
        done
        # shellcheck source=../tools/xserver.sh
        source "$(dirname "${BASH_SOURCE[0]}")/../tools/xserver.sh"
    fi
    export DISPLAY=$GROUPS_TEST_DISPLAY
    log "using the X server at $DISPLAY"
}

start_program() { # [FILE [ARG...]]: start the program (or a copy of it)
    : >"$run_log"
    local file=${1:-$prog}
    [ $# -gt 0 ] && shift
    env -u GROUPS_SHOW_COMMAND "${program_locale[@]}" QT_QPA_PLATFORM=xcb "$file" "$@" >"$run_log" 2>&1 &
    prog_pid=$!
    log "started $(basename "$file") $* (pid $prog_pid)"
}

# The visible windows of the program whose title matches the regex.
windows_named() {
    timeout 5 xdotool search --all --pid "$prog_pid" --onlyvisible --name "$1" 2>/dev/null
}

# For wait_for: COMMAND's output (and errors) in got, and whether it is
# EXPECTED.
output_is() { # EXPECTED COMMAND...
    got=$("${@:2}" 2>&1)
    [ "$got" = "$1" ]
}

# For wait_for: the first line COMMAND prints, in got, if there is one; the
# test fails once the program has ended, while waiting for WHAT.
program_shows() { # WHAT COMMAND...
    got=$("${@:2}" | head -n1)
    [ -n "$got" ] && return 0
    process_running "$prog_pid" || fail "the program ended while waiting for $1"
    return 1
}

wait_window() { # REGEX SECONDS WHAT: print the first window's id
    local got
    wait_for "$2" program_shows "$3" windows_named "$1" && { echo "$got"; return 0; }
    [ -z "$(windows_named '^groups$')" ] || fail "$3 did not appear within $2 s; an error box 'groups' shows instead"
    fail "$3 did not appear within $2 s"
}

# A window as xwininfo tells it: sets win_x and win_y (its top left on the
# screen, inside the window manager's frame), win_w, win_h, win_state
# (IsViewable, IsUnMapped, ...) and win_title (quoted); returns 1 when the
# window is gone.
window_geometry() { # WINDOW
    local info
    info=$(timeout 5 xwininfo -id "$1" 2>/dev/null) || return 1
    win_x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    win_y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    win_w=$(sed -n 's/^ *Width: *//p' <<<"$info")
    win_h=$(sed -n 's/^ *Height: *//p' <<<"$info")
    win_state=$(sed -n 's/^ *Map State: *//p' <<<"$info")
    win_title=$(sed -n 's/^xwininfo: Window id: [^ ]* //p' <<<"$info")
}

viewable() { # WINDOW: mapped and shown
    [[ $(timeout 5 xwininfo -id "$1" 2>/dev/null) == *'Map State: IsViewable'* ]]
}

wait_viewable() { # WINDOW SECONDS WHAT
    wait_for "$2" viewable "$1" || fail "$3 is not shown after $2 s"
}

wait_gone() { # WINDOW SECONDS WHAT
    wait_for "$2" ! viewable "$1" || fail "$3 is still shown after $2 s"
}

activate() { # WINDOW: give it the focus, as a click on it would
    timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || fail "cannot activate window $1"
}

keys() { # KEY...: press keys in the focused window
    timeout 10 xdotool key --clearmodifiers --delay 50 "$@" || fail "xdotool key $* failed"
}

type_name() { # TEXT: type TEXT into the main window's name box (Alt+G)
    activate "$main"
    keys alt+g
    timeout 10 xdotool type --delay 30 "$1" || fail "xdotool type failed"
}

wait_exit() { # SECONDS: wait for the program to end; its exit code in exit_rc
    wait_for "$1" ! process_running "$prog_pid" || fail "the program did not end within $1 s of closing its window"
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
    wait_for "$3" output_is "$2" sql "$1" || fail "$4: \`$1\` gives '$got', expected '$2' (waited $3 s)"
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
    # The map is read whole before it is searched: grep -q ending at the
    # first match would cut xkbcomp off, and pipefail would count that.
    local attempt sym taken loaded
    for attempt in 1 2 3 4 5; do
        timeout 10 xkbcomp -w 0 "$new" "$DISPLAY" >/dev/null 2>&1 || fail "cannot load the keyboard map (xkbcomp)"
        loaded=$(timeout 10 xkbcomp -xkb "$DISPLAY" - 2>/dev/null)
        taken=1
        for sym in "$@"; do
            grep -q "\[ *$sym *\]" <<<"$loaded" || taken=0
        done
        [ "$taken" = 1 ] && break
        sleep 0.2
    done
    rm -f "$new"
    [ "$taken" = 1 ] || fail "the keyboard map did not take $*"
}

# ---- the program's boxes ----------------------------------------------------
# The windows captioned "groups" are the program's message boxes (an icon at
# the top left: the stop sign of an error, the warning sign of a note) and
# the box that says it waits for the database (text only). These need
# xclip, and main set to the main window's id.

# What the selection (CLIPBOARD or PRIMARY) holds, or nothing.
selection() { timeout 5 xclip -o -selection "$1" 2>/dev/null; }

# A mark in the selection, so that nothing copied earlier is read as new.
# xclip keeps it until another client takes the selection, or it is read.
mark_selection() { # clipboard|primary
    printf 'cleared %s' "$RANDOM" | timeout 5 xclip -i -selection "$1" -l 1 >/dev/null 2>&1 ||
        fail "xclip cannot take the $1 selection"
}

# The right edge of a box's icon: the strongly coloured pixels at its left
# (none: 0).
icon_right() { # WINDOW
    local area w h x y
    # A window that goes while it is read (the box of a wait that ended)
    # must not hold up the next look for long.
    area=$(timeout 4 import -window "$1" png:- 2>/dev/null |
        convert - -crop 80x80+0+0 +repage -colorspace HSL -channel G -separate -threshold 50% -format '%@' info: 2>/dev/null) ||
        { echo 0; return; }
    IFS='x+' read -r w h x y <<<"$area"
    if [ "${w:-0}" -gt 0 ] && [ "${w:-0}" -lt 80 ]; then echo $((x + w)); else echo 0; fi
}

has_icon() { # WINDOW
    [ "$(icon_right "$1")" -gt 0 ]
}

boxes_shown() { # message|wait: the ids of such boxes shown now
    local id
    for id in $(windows_named '^groups$'); do
        if has_icon "$id"; then
            [ "$1" = message ] && echo "$id"
        else
            [ "$1" = wait ] && echo "$id"
        fi
    done
}

wait_box() { # message|wait SECONDS WHAT: the first such box shown; prints its id
    local got
    wait_for --every 0.2 "$2" program_shows "$3" boxes_shown "$1" || fail "$3 did not appear within $2 s"
    echo "$got"
}

# Reads a message box's text, answers it with Return and prints the text.
# The text can be selected with the mouse, which puts it in the PRIMARY
# selection: a drag from the bottom right corner of the text (found in the
# box's image: right of the icon, above the button) to the box's top left
# corner takes it all, one line or many.
read_box_text() { # WINDOW WHAT
    local box=$1 x y w h left area bw bh bx by text=
    activate "$box"
    sleep 0.2
    window_geometry "$box" || fail "xwininfo on $2 failed"
    x=$win_x y=$win_y w=$win_w h=$win_h
    left=$(($(icon_right "$box") + 4))
    area=$(timeout 10 import -window "$box" png:- 2>/dev/null |
        convert - -crop "$((w - left))x$((h - 44))+$left+0" +repage -colorspace gray -threshold 50% -format '%@' info:) ||
        fail "cannot find the text in $2"
    IFS='x+' read -r bw bh bx by <<<"$area"
    mark_selection primary
    timeout 10 xdotool mousemove $((x + left + bx + bw - 1)) $((y + by + bh - 2)) mousedown 1 \
        mousemove $((x + w / 2)) $((y + h / 2)) sleep 0.1 mousemove $((x + 2)) $((y + 2)) sleep 0.1 mouseup 1 ||
        fail "xdotool could not select the text of $2"
    sleep 0.2
    text=$(selection primary)
    [ -n "$text" ] && [[ $text != "cleared "* ]] || fail "$2: its text could not be selected (the selection holds '$text')"
    activate "$box"
    keys Return
    wait_gone "$box" 10 "$2 after Return"
    printf '%s\n' "$text"
}

edit_box_text() { # what the edit box holds, copied with Ctrl+A Ctrl+C
    local text
    activate "$main"
    mark_selection clipboard
    keys alt+g ctrl+a ctrl+c
    sleep 0.2
    text=$(selection clipboard)
    keys End
    printf '%s' "$text"
}

# Runs an AT-SPI client (python3-pyatspi) in a private D-Bus session with
# its own accessibility bus, started first; the client starts the program.
run_atspi_client() { # SCRIPT ARG...: its exit code
    timeout 170 dbus-run-session -- bash -c '
        source "$1"
        shift
        /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
        launcher_pid=$!
        wait_for 5 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
        /usr/bin/python3 -B "$@"
        status=$?
        kill "$launcher_pid" 2>/dev/null
        exit $status
    ' atspi "$(dirname "${BASH_SOURCE[0]}")/../tools/service.sh" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
}

# Skips unless an AT-SPI client can run here.
need_atspi() {
    [ -x /usr/libexec/at-spi-bus-launcher ] || skip "no AT-SPI bus launcher (bash tools/deps.sh installs at-spi2-core)"
    command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (bash tools/deps.sh installs dbus)"
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "pyatspi is missing (bash tools/deps.sh installs python3-pyatspi)"
}
