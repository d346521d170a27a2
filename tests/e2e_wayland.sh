#!/usr/bin/env bash
# The real program in a Wayland session, with no X server at all: weston's
# headless backend (pixman renderer) as the compositor, the program started
# as a desktop starts it there (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY,
# no DISPLAY, no QT_QPA_PLATFORM), so it runs on Qt's Wayland plugin or not
# at all. A headless compositor has no keyboard or mouse: the test reads the
# grid and presses Add through the assistive-technology interface (AT-SPI),
# as a screen reader would, on a private session bus.
#
#   e2e_wayland.sh PROGRAM INITDB AREA
#
# PROGRAM is a build of the program whose database is AREA/Member.mdb, INITDB
# is groups-initdb. The test owns AREA. Screenshots are left beside AREA:
# wayland-window.png, wayland-after-add.png, wayland-failure.png.
set -uo pipefail

e2e_tag=wayland
# shellcheck source=e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh"
e2e_area_args "$@"
unset DISPLAY # no X server: the program must not reach one

python=/usr/bin/python3
for tool in weston weston-screenshooter dbus-run-session /usr/libexec/at-spi-bus-launcher "$python"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (bash tools/deps.sh installs it)"
done
$python -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null \
    || skip "the AT-SPI client library for Python is not installed (bash tools/deps.sh installs it)"
[ -n "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland-generic.so' 2>/dev/null | head -n1)" ] \
    || skip "Qt's Wayland platform plugin is not installed (bash tools/deps.sh installs qt6-wayland)"
[ -x "$prog" ] || fail "no program at $prog"
[ -x "$initdb" ] || fail "no groups-initdb at $initdb"

# One private session bus for the program and the AT-SPI client.
if [ -z "${GROUPS_WAYLAND_BUS:-}" ]; then
    GROUPS_WAYLAND_BUS=1 exec dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi

run_dir=$(mktemp -d)
chmod 0700 "$run_dir"
weston_pid=
weston_log=$run_dir/weston.log
stop_weston() {
    stop_process "$prog_pid"
    prog_pid=
    stop_process "$weston_pid"
    rm -rf "$run_dir"
}
groups_at_exit stop_weston
export XDG_RUNTIME_DIR=$run_dir

screenshot() { # FILE: the compositor's output
    (cd "$run_dir" && rm -f wayland-screenshot-*.png && timeout 10 weston-screenshooter >/dev/null 2>&1 \
        && mv wayland-screenshot-*.png "$outdir/$1") || { log "screenshot $1 failed"; return 1; }
    log "screenshot: $outdir/$1"
}
fail_here() {
    screenshot wayland-failure.png
    [ -s "$weston_log" ] && { echo "[$e2e_tag] weston's log:" >&2; tail -n 20 "$weston_log" | sed 's/^/    /' >&2; }
    fail "$@"
}

# --- the compositor -----------------------------------------------------------

socket=groups-wayland-$$
weston --backend=headless-backend.so --use-pixman --width=1280 --height=800 --idle-time=0 \
    --socket="$socket" --debug >"$weston_log" 2>&1 </dev/null &
weston_pid=$!
weston_up() { [ -S "$run_dir/$socket" ] || ! process_running "$weston_pid"; }
wait_for 10 weston_up
[ -S "$run_dir/$socket" ] || fail_here "weston's headless backend did not start"
export WAYLAND_DISPLAY=$socket
log "weston (headless, pixman) on $socket"

# --- the database and the program ----------------------------------------------

mkdir -p "$area" || fail "cannot make $area"
rm -f "$db" "$db-journal" "$db-wal" "$db-shm"
timeout 30 "$initdb" --rows 5 "$db" >/dev/null || fail "groups-initdb --rows 5 failed"
run_log=$(mktemp)
env -u QT_QPA_PLATFORM -u GROUPS_SHOW_COMMAND "${program_locale[@]}" XDG_SESSION_TYPE=wayland \
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$prog" >"$run_log" 2>&1 &
prog_pid=$!
log "started $(basename "$prog") (pid $prog_pid)"

# AT-SPI: `rows COUNT` prints the grid's rows, cells between tabs, once it
# holds COUNT rows; `add NAME` types NAME into the name box and presses
# 新增(A).
atspi() { # COMMAND ARG...
    timeout 60 "$python" - "$(basename "$prog")" "$@" <<'EOF'
import sys, time, warnings
import gi
warnings.filterwarnings("ignore", category=DeprecationWarning)
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

app_name, command, *args = sys.argv[1:]

def app():
    end = time.time() + 30
    while time.time() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            a = desktop.get_child_at_index(i)
            if a is not None and a.get_name() == app_name:
                return a
        time.sleep(0.2)
    sys.exit("the program did not appear to assistive tools within 30 s")

def find(node, test):
    if test(node):
        return node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        found = child and find(child, test)
        if found:
            return found
    return None

def grid_rows(root):
    table = find(root, lambda n: n.get_role() == Atspi.Role.TABLE)
    if table is None:
        return None
    t = table.get_table_iface()
    return ["\t".join(t.get_accessible_at(r, c).get_name() for c in range(t.get_n_columns()))
            for r in range(t.get_n_rows())]

root = app()
if command == "rows":
    want = int(args[0])
    end = time.time() + 20
    rows = None
    while time.time() < end:
        rows = grid_rows(root)
        if rows is not None and len(rows) == want:
            break
        time.sleep(0.2)
    if rows is None or len(rows) != want:
        sys.exit("the grid shows %r, expected %d rows" % (rows, want))
    print("\n".join(rows))
elif command == "add":
    edit = find(root, lambda n: n.get_role() == Atspi.Role.TEXT and n.get_editable_text_iface() is not None)
    button = find(root, lambda n: n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == "新增(A)")
    if edit is None or button is None:
        sys.exit("no name box or no button 新增(A)")
    edit.get_editable_text_iface().set_text_contents(args[0])
    action = button.get_action_iface()
    names = [action.get_action_name(i) for i in range(action.get_n_actions())]
    action.do_action(names.index("Press") if "Press" in names else 0)
EOF
}

shows_table() { # ROWS: each row the grid shows holds the name of the table's row at its place
    local shown=$1 i=0 name
    while IFS= read -r name; do
        i=$((i + 1))
        grep -qF -- "	$name	" <<<"	$(sed -n "${i}p" <<<"$shown")	" || return 1
    done < <(sql 'select GroupName from Groups order by ID')
}
rows=$(atspi rows 5) || fail_here "the window's grid did not show the 5 rows"
shows_table "$rows" || fail_here "the grid shows '$rows', the table holds '$(sql 'select GroupName from Groups order by ID')'"
grep -q 'Could not find the Qt platform plugin' "$run_log" && fail_here "Qt did not find its Wayland plugin: $(cat "$run_log")"
ok "the program runs on the Wayland compositor; its grid shows the table's 5 rows"
screenshot wayland-window.png

name="Wayland 组"
atspi add "$name" || fail_here "cannot press Add through AT-SPI"
wait_sql "select count(*) from Groups where GroupName='Wayland 组'" 1 10 "Add of \"$name\""
rows=$(atspi rows 6) || fail_here "the grid did not show the 6 rows after Add"
shows_table "$rows" || fail_here "after Add the grid shows '$rows'"
ok "Add stored \"$name\" and the grid shows it"
screenshot wayland-after-add.png

process_running "$prog_pid" || fail "the program ended: $(cat "$run_log")"
stop_process "$prog_pid"
prog_pid=
[ "$(sql 'pragma integrity_check')" = ok ] || fail "the database fails its integrity check"
log "all passed"
