#!/usr/bin/env bash
# A private X server for the tests and benchmarks that drive real windows:
# Xvfb on a free display number with openbox on it, ready once the window
# manager has announced itself on the root window (the frame and focus
# checks need it). Each is tried up to three times.
# Exports GROUPS_TEST_DISPLAY (":N"). Sourced, or as a ctest fixture
# (start STATE_DIR / stop STATE_DIR): see tools/service.sh.
source "$(dirname "${BASH_SOURCE[0]}")/service.sh"

xserver_wm_running() {
    DISPLAY=$GROUPS_TEST_DISPLAY timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
# For wait_for: the server wrote its display number, or it ended.
xserver_x_up() { [ -s "$1" ] || ! process_running "$x_pid"; }
xserver_wm_up() { xserver_wm_running || ! process_running "$wm_pid"; }

xserver_start() {
    local tool
    for tool in Xvfb openbox xprop; do
        command -v "$tool" >/dev/null || { service_unavailable "$tool is not installed (bash tools/deps.sh installs it)"; return; }
    done
    local attempt log
    for attempt in 1 2 3; do
        log=$(mktemp)
        Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$log" </dev/null >/dev/null 2>&1 &
        x_pid=$!
        if wait_for 10 xserver_x_up "$log" && [ -s "$log" ]; then
            GROUPS_TEST_DISPLAY=":$(head -n1 "$log")"
            rm -f "$log"
            break
        fi
        rm -f "$log"
        stop_process "$x_pid" Xvfb
        x_pid=
        echo "xserver: Xvfb did not start within 10 s (try $attempt)" >&2
    done
    [ -n "$x_pid" ] || return 1
    export GROUPS_TEST_DISPLAY
    for attempt in 1 2 3; do
        DISPLAY=$GROUPS_TEST_DISPLAY openbox </dev/null >/dev/null 2>&1 &
        wm_pid=$!
        wait_for 10 xserver_wm_up && process_running "$wm_pid" && return 0
        stop_process "$wm_pid" openbox
        wm_pid=
        echo "xserver: openbox did not come up on $GROUPS_TEST_DISPLAY within 10 s (try $attempt)" >&2
    done
    return 1
}

xserver_stop() {
    stop_process "${wm_pid:-}" openbox
    stop_process "${x_pid:-}" Xvfb
    wm_pid= x_pid=
}

xserver_state() {
    service_exports GROUPS_TEST_DISPLAY
    service_vars x_pid wm_pid
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    service_command xserver "$@"
else
    service_for_script xserver
fi
