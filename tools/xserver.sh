# Sourced by the scripts that need a display: starts a private Xvfb on a
# free display number and openbox on it, exports GROUPS_TEST_DISPLAY, and
# stops both when the sourcing script exits.
stop_x_server() {
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
    [ -n "${x_log:-}" ] && rm -f "$x_log"
}
source "$(dirname "${BASH_SOURCE[0]}")/atexit.sh"
groups_at_exit stop_x_server

x_log=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$x_log" >/dev/null 2>&1 &
x_pid=$!
for _ in $(seq 100); do [ -s "$x_log" ] && break; sleep 0.1; done
[ -s "$x_log" ] || { echo "Xvfb did not start" >&2; exit 1; }
export GROUPS_TEST_DISPLAY=":$(head -n1 "$x_log")"
DISPLAY=$GROUPS_TEST_DISPLAY openbox >/dev/null 2>&1 &
wm_pid=$!
