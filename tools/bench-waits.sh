#!/usr/bin/env bash
# How the window waits on a busy machine: the real program under a private
# X server, driven through the window system, with two busy loops taking
# the machine's cores.
#  1. A table of ROWS rows (default 1,000,000): COMMANDS Show data and
#     COMMANDS Adds (default 20 each), typed ahead as fast as xdotool types,
#     then waited for. Prints how long they took, how many boxes the program
#     showed meanwhile (an ordinary re-read is working, not waiting: none
#     expected) and how many of the typed names were stored (all, once).
#  2. A table of BIG rows (default 10,000,000): Show data, the box that
#     counts the rows read so far, Ctrl+Break; prints when the box came and
#     when the read ended after the stop, with screenshots of both.
# Usage: tools/bench-waits.sh [ROWS [COMMANDS [BIG]]]; BIG 0 skips part 2.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
commands=${2:-20}
big=${3:-10000000}
bash tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target groups_bench_program groups-initdb >/dev/null
program=build/bench/bench-bin/groups
[ -x "$program" ] || { echo "no program at $program"; exit 1; }
db=build/bench/bench-area/Member.mdb
out=build/bench/waits
mkdir -p "$out" "$(dirname "$db")"

source tools/xserver.sh
export DISPLAY=$GROUPS_TEST_DISPLAY
export LC_ALL=C.UTF-8

busy=()
stop_all() {
    local pid
    for pid in "${busy[@]}" ${prog_pid:-} ${watch_pid:-}; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
groups_at_exit stop_all

now_ms() { date +%s%3N; }
# For wait_for: the main window, in win; the first box shown but IGNORED, in
# box (the program's boxes are captioned with its title, its file's name);
# the probe's row stored.
main_window() { win=$(xdotool search --onlyvisible --name '^数据库示例$' 2>/dev/null | head -n1); [ -n "$win" ]; }
boxes() { xdotool search --onlyvisible --name '^groups$' 2>/dev/null || true; }
new_box() { box=$(boxes | grep -vx "${1:-}" | head -n1); [ -n "$box" ]; } # [IGNORED]
stored() { [ "$(sqlite3 "$db" "SELECT count(*) FROM Groups WHERE GroupName = '$1'")" = 1 ]; } # PROBE

start_program() {
    "$program" >"$out/program.log" 2>&1 &
    prog_pid=$!
    local started
    started=$(now_ms)
    wait_for 60 main_window || { echo "the window did not show"; exit 1; }
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    echo "  window shown after $(($(now_ms) - started)) ms"
}

# Counts the boxes the program shows while it runs (captioned with its title).
watch_boxes() {
    : >"$out/boxes"
    (while :; do
        for b in $(boxes); do echo "$(now_ms) $b" >>"$out/boxes"; done
        sleep 0.05
    done) &
    watch_pid=$!
}

idle() { # waits until the program has handled everything: an Add of a probe name shows in the table
    local probe=$1
    xdotool key alt+g ctrl+a && xdotool type "$probe" && xdotool key alt+a
    wait_for --every 0.2 600 stored "$probe" || { echo "the program did not get to $probe within 600 s"; exit 1; }
}

for _ in 1 2; do
    (while :; do :; done) &
    busy+=($!)
done
echo "two busy loops running on $(nproc) cores"

echo "1. $rows rows: $commands Show data and $commands Adds, typed ahead"
build/tools/groups-initdb --rows "$rows" "$db" >/dev/null 2>&1 || { rm -f "$db"; build/tools/groups-initdb --rows "$rows" "$db" >/dev/null; }
start_program
watch_boxes
began=$(now_ms)
for i in $(seq "$commands"); do
    xdotool key alt+l
    xdotool key alt+g ctrl+a
    xdotool type "typed-$i"
    xdotool key alt+a
done
typed=$(now_ms)
idle "probe-end"
ended=$(now_ms)
kill "$watch_pid" 2>/dev/null; wait "$watch_pid" 2>/dev/null || true; watch_pid=
stored=$(sqlite3 "$db" "SELECT count(*) FROM Groups WHERE GroupName GLOB 'typed-*'")
distinct=$(sqlite3 "$db" "SELECT count(DISTINCT GroupName) FROM Groups WHERE GroupName GLOB 'typed-*'")
exact=$(for i in $(seq "$commands"); do sqlite3 "$db" "SELECT count(*) FROM Groups WHERE GroupName = 'typed-$i'"; done | grep -c '^1$' || true)
shown=$(cut -d' ' -f2 "$out/boxes" | sort -u | wc -l)
echo "  typed in $((typed - began)) ms; all handled after $((ended - began)) ms ($(((ended - began) / (2 * commands))) ms a command)"
echo "  boxes shown meanwhile: $shown (expected 0)"
echo "  names stored: $stored rows, $exact of $commands exactly once, $distinct distinct (expected $commands, $commands, $commands)"
stop_all_program() { stop_process "$prog_pid"; prog_pid=; }
stop_all_program

if [ "$big" -gt 0 ]; then
    echo "2. $big rows: Show data, the progress box, Ctrl+Break"
    made=$(now_ms)
    rm -f "$db"
    build/tools/groups-initdb --rows "$big" "$db" >/dev/null
    echo "  table made in $(($(now_ms) - made)) ms"
    start_program
    # The first read at start may have shown a box of its own: gone by now.
    wait_for 60 ! new_box || true
    pressed=$(now_ms)
    xdotool key alt+l
    if ! wait_for --every 0.05 20 new_box; then
        echo "  no box within 20 s (the read ended after $(($(now_ms) - pressed)) ms?)"
    else
        echo "  progress box after $(($(now_ms) - pressed)) ms"
        sleep 1
        import -window root "$out/progress.png"
        stopped=$(now_ms)
        xdotool key ctrl+Pause
        wait_for --every 0.05 20 new_box "$box" || true
        echo "  the read ended $(($(now_ms) - stopped)) ms after Ctrl+Break (the error box is up)"
        sleep 0.5
        import -window root "$out/stopped.png"
        echo "  screenshots: $out/progress.png, $out/stopped.png"
    fi
    stop_all_program
fi
