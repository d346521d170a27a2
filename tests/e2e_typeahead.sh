#!/usr/bin/env bash
# Input typed ahead while a command waits for a lock another process holds
# on the database file: the real program in a real X server, driven with
# xdotool at full speed, every result read back with sqlite3.
#
#   e2e_typeahead.sh PROGRAM INITDB AREA [keys|assistive]
#
# PROGRAM is a build of the program whose database is AREA/Member.mdb, INITDB
# is groups-initdb. The test owns AREA and makes the database there anew for
# every case: sample rows from groups-initdb, and a table WriteLog that
# triggers fill with every INSERT, UPDATE and DELETE on Groups, in the order
# the database ran them. A lock is held by a sqlite3 shell (BEGIN EXCLUSIVE,
# then a sleep) and typing starts only once another writer is refused.
#
# keys (the default):
#   a. Add, then more typed at once while its INSERT waits: the typed text
#      goes on in the edit box after the Add.
#   b. a grid post waiting, and the next row's edit typed behind it.
#   c. Ctrl+Delete and its answer (Return) typed while a post waits: the
#      question waits for an answer given once it shows, and says the
#      Return was not used.
#   d. keys typed while the box with Stop shows neither stop the command nor
#      reach that box; Ctrl+Break stops it (nothing stored, "interrupted"),
#      and the edit box holds the name typed before and the keys typed
#      meanwhile.
#   e. a post refused after the command timeout keeps its row in editing;
#      Alt+F4 while the row is refused keeps the window; once the lock is
#      gone Alt+F4 stores the row, once, in its place, and the program ends.
#   g. a post refused after the timeout, the next rows' edits typed behind
#      it, each ending in Return: the refusal's box stays until answered
#      and says the keys behind it were not used; no row takes another's
#      text.
#   h. a stop with text and Return typed behind the Add: its box stays,
#      says nothing was stored and the keys were not used.
#   f. random runs: grid edits and Adds typed at full speed while locks of
#      0.5 to 8 s come and go, Alt+F4 at a random moment in every second run.
#      Locks never overlap; those longer than the command timeout (5 s)
#      refuse the command waiting for them, and each box is read and
#      answered as a user would. Afterwards each marker is in its own cell,
#      once, or nowhere (refused, or typed before a box and dropped); nothing
#      else changed; the writes came in the order typed.
#      GROUPS_TYPEAHEAD_RUNS runs (3 by default); GROUPS_TYPEAHEAD_SEED
#      repeats the choices of an earlier run (printed at the start);
#      GROUPS_TYPEAHEAD_COUNTS names a file each run adds its counts to.
# assistive: tests/e2e_atspi_hold.py, an AT-SPI client in a private D-Bus
#   session, presses 新增 and 删除 through the accessibility bus while a post
#   waits.
#
# The X server and the helpers: tests/e2e_lib.sh. Each section runs on its
# own: a failure prints the table and the writes, leaves
# e2e-typeahead-SECTION-failure.png beside AREA, and the next section runs.
set -uo pipefail

mode=${4:-keys}
case $mode in
keys) e2e_tag=e2e-typeahead ;;
assistive) e2e_tag=e2e-atspi-hold ;;
*)
    echo "usage: $0 PROGRAM INITDB AREA [keys|assistive]" >&2
    exit 2
    ;;
esac
# shellcheck source=e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh"
# The program's own words are read in English, whatever the test's locale.
program_locale=(LC_ALL=C.UTF-8)
[ $# -le 4 ] || { echo "usage: $0 PROGRAM INITDB AREA [keys|assistive]" >&2; exit 2; }
e2e_area_args "${@:1:3}"

[ -x "$prog" ] || fail "no program at $prog"
[ -x "$initdb" ] || fail "no groups-initdb at $initdb"
mkdir -p "$area" || fail "cannot make $area"

# Reads wait a moment for a writer instead of failing at once.
sql() { # QUERY
    timeout 10 sqlite3 -batch -cmd '.timeout 2000' "$db" "$1"
}

# A fresh database of ROWS sample rows whose writes are logged in order.
new_db() { # ROWS
    rm -f "$db" "$db-journal" "$db-wal" "$db-shm"
    timeout 60 "$initdb" --rows "$1" "$db" >/dev/null || fail "groups-initdb --rows $1 failed"
    sql "CREATE TABLE WriteLog (seq INTEGER PRIMARY KEY AUTOINCREMENT, what TEXT NOT NULL,
    at INTEGER NOT NULL DEFAULT (CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)));
CREATE TRIGGER log_insert AFTER INSERT ON Groups BEGIN
    INSERT INTO WriteLog (what) VALUES ('add ' || NEW.ID || ' ' || NEW.GroupName);
END;
CREATE TRIGGER log_update AFTER UPDATE ON Groups BEGIN
    INSERT INTO WriteLog (what) VALUES ('edit ' || OLD.ID
        || CASE WHEN NEW.GroupName IS NOT OLD.GroupName THEN ' GroupName=' || NEW.GroupName ELSE '' END
        || CASE WHEN NEW.Remark IS NOT OLD.Remark THEN ' Remark=' || ifnull(NEW.Remark, 'NULL') ELSE '' END
        || CASE WHEN NEW.ID IS NOT OLD.ID OR NEW.UserID IS NOT OLD.UserID OR NEW.CreateTime IS NOT OLD.CreateTime
                     OR NEW.State IS NOT OLD.State THEN ' and more' ELSE '' END);
END;
CREATE TRIGGER log_delete AFTER DELETE ON Groups BEGIN
    INSERT INTO WriteLog (what) VALUES ('delete ' || OLD.ID);
END;" || fail "cannot add the write log to the database"
}

# Every row, every column; rows added by the program (ID over FIXTURE_ROWS)
# show their creation time only as 'now' (it is the moment of the Add).
table_dump() { # [FIXTURE_ROWS]
    sql "SELECT ID, GroupName, ifnull(UserID, '-'),
                CASE WHEN ID > ${1:-1000000000} THEN CASE WHEN CreateTime IS NULL THEN '-' ELSE 'now' END
                     ELSE ifnull(CreateTime, '-') END,
                ifnull(Remark, '-'), State
         FROM Groups ORDER BY ID"
}
write_log() { sql 'SELECT what FROM WriteLog ORDER BY seq'; }

show_state() { # WHAT: the table and the writes, for a failure's report
    log "$1: the table now:"
    table_dump | sed 's/^/    /' >&2
    log "the writes, in order:"
    write_log | sed 's/^/    /' >&2
}

now_ms() { date +%s%3N; }
lines() { printf '%s\n' "$@"; }

# ---- keys --------------------------------------------------------------------

# Keys pressed at full speed in whatever window has the focus; no
# --clearmodifiers: nothing of the test holds a modifier, and the keys
# must follow each other as fast as a typist's.
press() { # KEY...
    timeout 20 xdotool key --delay 10 "$@" || fail "xdotool key $* failed"
}
# TEXT as keys (letters, digits, spaces), for press.
keys_of() { # TEXT
    local text=$1 i c
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        [ "$c" = " " ] && c=space
        printf '%s\n' "$c"
    done
}

# ---- another process's lock ------------------------------------------------

lock_dir=$(mktemp -d)
lock_n=0 lock_pid='' lock_until=0
lock_log=()
stop_lock() { # ends the holder now, if one runs
    stop_process "$lock_pid"
    lock_pid=
}
cleanup_locks() {
    stop_lock
    rm -rf "$lock_dir"
}
groups_at_exit cleanup_locks

# A sqlite3 shell takes an exclusive lock on the database and holds it for
# MILLISECONDS; returns once it holds it and another writer is refused.
hold_lock() { # MILLISECONDS
    local ms=$1 flag
    lock_n=$((lock_n + 1))
    # Named after the section's shell too: each section counts from 1.
    flag=$lock_dir/held.$BASHPID.$lock_n
    rm -f "$flag"
    timeout 60 sqlite3 -bail -cmd '.timeout 4000' "$db" 'BEGIN EXCLUSIVE;' ".system touch $flag" \
        ".system sleep $((ms / 1000)).$(printf '%03d' $((ms % 1000)))" 'ROLLBACK;' >"$flag.out" 2>&1 &
    lock_pid=$!
    wait_for --every 0.02 4 lock_taken "$flag"
    [ -e "$flag" ] || fail "the lock holder did not take its lock: $(cat "$flag.out")"
    if timeout 5 sqlite3 -cmd '.timeout 0' "$db" 'BEGIN IMMEDIATE; ROLLBACK;' >/dev/null 2>&1; then
        fail "another process can write although the lock holder holds its lock"
    fi
    lock_until=$(($(now_ms) + ms))
    lock_log+=("lock $lock_n: $ms ms, from $(($(now_ms) - t_start)) ms")
}
# Types KEYS while another process holds the database's lock for MS ms,
# then waits for the lock to end.
type_behind_lock() { # MS KEY...
    hold_lock "$1"
    shift
    press "$@"
    lock_held || fail "the lock ended before the keys were typed (the machine is busy)"
    wait_lock_end 10
}
lock_held() { process_running "$lock_pid"; }
lock_taken() { [ -e "$1" ] || ! lock_held; } # FLAG: taken, or the holder ended
wait_lock_end() { # SECONDS
    wait_for "$1" ! lock_held || fail "the lock holder still runs after $1 s"
    lock_pid=
}

# ---- the program's boxes -----------------------------------------------------

read_box() { read_box_text "$@"; } # WINDOW WHAT

no_message_box() { # WHAT
    local id
    id=$(boxes_shown message | head -n1)
    [ -z "$id" ] || fail "$1: a message box shows: $(read_box "$id" "the unexpected box")"
}

open_program() { # ROWS: a fresh database, the program on it, its window active (main)
    new_db "$1"
    start_program
    main=$(wait_window '^数据库示例$' 30 "the main window") || exit 1
    activate "$main"
    sleep 0.3
    no_message_box "at start-up"
}

expect_table() { # FIXTURE_ROWS EXPECTED WHAT
    local got
    got=$(table_dump "$1")
    [ "$got" = "$2" ] || { show_state "$3"; fail "$3: the table differs from the one expected:
$(diff <(echo "$2") <(echo "$got") | sed 's/^/    /')"; }
}
expect_log() { # EXPECTED WHAT
    local got
    got=$(write_log)
    [ "$got" = "$1" ] || { show_state "$2"; fail "$2: the writes were
$(sed 's/^/    /' <<<"$got")
  expected
$(sed 's/^/    /' <<<"$1")"; }
}
writes_settled() { ! lock_held && [ "$(write_log 2>/dev/null)" = "$1" ]; } # EXPECTED, no lock held
wait_log() { # EXPECTED SECONDS WHAT: the write log reaches EXPECTED
    wait_for "$2" output_is "$1" write_log || expect_log "$1" "$3 (waited $2 s)"
}

e2e_start
t_start=$(now_ms)

if [ "$mode" = assistive ]; then
    need_atspi
    new_db 5
    # The client starts the program itself.
    run_atspi_client "$(dirname "$0")/e2e_atspi_hold.py" "$prog" "$db"
    status=$?
    [ "$status" = 0 ] || { show_state "after the assistive tool's checks"; fail "the assistive tool's checks failed (exit $status)"; }
    log "all passed"
    exit 0
fi

command -v xclip >/dev/null || skip "xclip is not installed (bash tools/deps.sh installs it)"
rm -f "$outdir"/e2e-typeahead-*.png

# ---- a. Add, then typing on while its INSERT waits ------------------------------
section_a() {
    log "a. Alt+G abc Alt+A def, the INSERT waiting 3 s for a lock"
    open_program 5
    type_behind_lock 3000 alt+g a b c alt+a d e f
    wait_log "add 6 abc" 10 "the Add of abc once the lock is gone"
    sleep 0.3
    no_message_box "after the Add that waited"
    # Alt+G selected what the edit box held and "abc" replaced it; Add leaves
    # the edit box alone (text, cursor at its end, no selection, and the
    # focus: an accelerator clicks without taking it), so "def", handled
    # after the Add, goes on where "abc" ended.
    text=$(edit_box_text) || exit 1
    [ "$text" = abcdef ] || fail "after Add the edit box reads '$text', expected 'abcdef'"
    [ "$(sql "SELECT count(*) FROM Groups WHERE instr(GroupName, 'def') OR instr(ifnull(Remark, ''), 'def')")" = 0 ] ||
        { show_state "a"; fail "'def' reached the table"; }
    ok "the table has abc once, the edit box reads abcdef"
    close_main
    expect_log "add 6 abc" "a. after Alt+F4"
}

# ---- b. the next row's edit typed behind a waiting post -------------------------
section_b() {
    log "b. row 1 edited, Down waiting 4 s; F2 Ctrl+A text Down for row 2"
    open_program 5
    before=$(table_dump 5)
    press Right F2 ctrl+a $(keys_of firstrow)
    type_behind_lock 4000 Down F2 ctrl+a $(keys_of secondrow) Down
    wait_log "$(lines 'edit 1 GroupName=firstrow' 'edit 2 GroupName=secondrow')" 10 "both posts once the lock is gone"
    expected=$(sed -e 's/^1|[^|]*|/1|firstrow|/' -e 's/^2|[^|]*|/2|secondrow|/' <<<"$before")
    expect_table 5 "$expected" "b"
    sleep 0.3
    no_message_box "after the posts"
    ok "row 1 and row 2 hold their texts, written in that order"
    close_main
}

# ---- c. Ctrl+Delete and its answer typed behind a waiting post -------------------

# Had the post answered at once, Ctrl+Delete would have asked about row 2
# and Return would have answered OK. But the box was not on screen when
# Return was typed: it is answered only by what is given once it shows.
section_c() {
    log "c. row 1 edited; Down, Ctrl+Delete, Return while the post waits 3 s"
    open_program 5
    before=$(table_dump 5)
    press Right F2 ctrl+a $(keys_of posted)
    type_behind_lock 3000 Down ctrl+Delete Return
    wait_log "edit 1 GroupName=posted" 10 "the post once the lock is gone"
    confirm=$(wait_window '^Confirm$' 5 "the box asking to delete") || exit 1
    sleep 1
    viewable "$confirm" || { show_state "c"; fail "the box 'Delete record?' went away: the Return typed before it showed answered it"; }
    expect_log "edit 1 GroupName=posted" "c. nothing deleted while the question waits"
    text=$(read_box_text "$confirm" "the box asking to delete") || exit 1
    log "it said: $text"
    grep -q '^Delete record?$' <<<"$text" || fail "the question does not read 'Delete record?': $text"
    grep -q 'given while waiting for the database w[a-z]* not used' <<<"$text" ||
        fail "the question does not say the Return typed ahead was not used: $text"
    # read_box_text answered it with Return, given once it showed: OK.
    wait_log "$(lines 'edit 1 GroupName=posted' 'delete 2')" 5 "the delete answered once the box showed"
    no_message_box "after the post and the delete"
    expected=$(sed -e 's/^1|[^|]*|/1|posted|/' -e '/^2|/d' <<<"$before")
    expect_table 5 "$expected" "c"
    ok "row 1 posted; the question about row 2 waited for an answer given once it showed, then row 2 was deleted"
    close_main
}

# ---- d. Stop: keys typed meanwhile neither stop nor reach the box -------------

# The box with Stop never takes the focus: Return and Space typed while it
# shows are the edit box's, held until the command ends; only Ctrl+Break
# (or a click on Stop) stops it.
section_d() {
    log "d. Add waiting for a 4 s lock; xyz Return space typed while the box with Stop shows"
    open_program 5
    hold_lock 4000
    press alt+g $(keys_of waited) alt+a
    pressed=$(now_ms)
    box=$(wait_box wait 4 "the box with Stop") || exit 1
    shot e2e-typeahead-waiting.png
    press x y z Return space
    sleep 0.6
    viewable "$box" || fail "the box with Stop went away after x y z Return space were typed"
    [ -z "$(boxes_shown message)" ] || fail "a message box shows after x y z Return space: the command stopped or failed"
    lock_held || fail "the lock holder ended early"
    [ $(($(now_ms) - pressed)) -lt 3800 ] || fail "too slow to type before the lock ended (the machine is busy)"
    # The lock goes; the Add is stored, and what was typed meanwhile is the
    # edit box's, as if the Add had answered at once: after "waited", "xyz";
    # Return does nothing in the edit box, Space is a space.
    wait_gone "$box" 8 "the box with Stop after the lock went"
    wait_sql "SELECT count(*) FROM Groups WHERE GroupName = 'waited'" 1 5 "the waited Add"
    no_message_box "after the waited Add"
    text=$(edit_box_text) || exit 1
    [ "$text" = "waitedxyz " ] || fail "after the Add the edit box reads '$text', expected 'waitedxyz '"
    ok "keys typed while the box showed neither stopped the Add nor reached the box, and went to the edit box after it"

    log "d. Add waiting for an 8 s lock, stopped with Ctrl+Break"
    hold_lock 8000
    press alt+g ctrl+a $(keys_of stopme) alt+a
    pressed=$(now_ms)
    box=$(wait_box wait 4 "the box with Stop") || exit 1
    [ $(($(now_ms) - pressed)) -lt 4500 ] || fail "too slow to press Ctrl+Break before the command timeout (the machine is busy)"
    press ctrl+Pause
    stopped=$(now_ms)
    local got
    wait_for 5 program_shows "the error box after Ctrl+Break" boxes_shown message ||
        fail "no error box within 5 s of Ctrl+Break; the edit box reads '$(edit_box_text)'"
    err=$got
    log "the error box after $(($(now_ms) - stopped)) ms"
    wait_gone "$box" 5 "the box with Stop after the command ended"
    text=$(read_box "$err" "the error box of the stopped Add") || exit 1
    log "it said: $text"
    grep -q interrupted <<<"$text" || fail "the stopped Add's box does not say 'interrupted': $text"
    grep -qF "$stopped_write" <<<"$text" || fail "the stopped Add's box does not say what became of it: $text"
    stop_lock
    no_message_box "after the error box"
    [ "$(sql "SELECT count(*) FROM Groups WHERE GroupName = 'stopme'")" = 0 ] || fail "the stopped Add was stored"
    text=$(edit_box_text) || exit 1
    [ "$text" = "stopme" ] || fail "after the stop the edit box reads '$text', expected 'stopme'"
    ok "Ctrl+Break stopped the Add: 'interrupted', nothing stored, the name kept"
    close_main
}

# ---- e. a post refused after the timeout ----------------------------------------
section_e() {
    log "e. a post waiting for a 20 s lock: refused after 5 s; Alt+F4 keeps the window"
    open_program 5
    before=$(table_dump 5)
    press Right F2 ctrl+a $(keys_of refused)
    hold_lock 20000
    press Down
    # Refused at the command timeout (5 s); the limit leaves a slow machine
    # room and ends well before the lock does.
    err=$(wait_box message 12 "the error box of the post that timed out") || exit 1
    text=$(read_box "$err" "the error box of the post that timed out") || exit 1
    log "it said: $text"
    grep -q "database is locked" <<<"$text" || fail "the refused post's box does not say 'database is locked': $text"
    lock_held || fail "the lock holder ended before the second attempt"
    # The window's close stores the row first: it waits again; stopped, it is
    # refused again and the window stays.
    activate "$main"
    press alt+F4
    box=$(wait_box wait 4 "the box with Stop for the post on closing") || exit 1
    press ctrl+Pause
    err=$(wait_box message 5 "the error box of the post stopped on closing") || exit 1
    text=$(read_box "$err" "the error box of the post stopped on closing") || exit 1
    log "it said: $text"
    grep -q interrupted <<<"$text" || fail "the post stopped on closing does not say 'interrupted': $text"
    process_running "$prog_pid" || fail "the program ended although the row was refused"
    [ -n "$(windows_named '^数据库示例$')" ] || fail "the window went although its row was refused"
    stop_lock
    expect_log "" "e. two refusals"
    expect_table 5 "$before" "e. two refusals"
    ok "refused twice, the row is not stored and the window stays"
    activate "$main"
    press alt+F4
    wait_exit 20
    [ "$exit_rc" = 0 ] || fail "the program exited with $exit_rc after Alt+F4, expected 0"
    expect_log "edit 1 GroupName=refused" "e. Alt+F4 once the lock is gone"
    expect_table 5 "$(sed -e 's/^1|[^|]*|/1|refused|/' <<<"$before")" "e. Alt+F4 once the lock is gone"
    ok "Alt+F4 stored the row the database had refused, once, in row 1, and ended the program"
}

# What the program says of a stopped change, and of input it dropped.
stopped_write="Stopped: the database did not carry out the change; nothing was stored."
dropped_said='given while waiting for the database w[a-z]* not used'

# ---- g. a post refused, with the next rows' edits typed behind it -------------

# Row 1's post waits for a lock that outlasts the command timeout; rows 2
# and 3 are edited behind it, each edit ending in Return. The refusal's
# box was not on screen when those keys were typed: they are dropped, the
# box says so and stays until answered, and no row takes another's text.
section_g() {
    log "g. row 1's post refused after 5 s (a 7 s lock); rows 2 and 3 edited behind it with Return"
    open_program 5
    before=$(table_dump 5)
    press Right F2 ctrl+a $(keys_of rowone)
    hold_lock 7000
    press Down F2 ctrl+a $(keys_of rowtwo) Return Down F2 ctrl+a $(keys_of rowthree) Return Down
    lock_held || fail "the lock ended before the keys were typed (the machine is busy)"
    # Refused at the command timeout (5 s); the box stays until answered, so
    # a slow machine may take its time to show it: its words tell the
    # refusal from a post that waited the lock out.
    err=$(wait_box message 20 "the box of the refused post") || exit 1
    sleep 1.5
    viewable "$err" || { show_state "g"; fail "the refusal's box went away unanswered"; }
    text=$(read_box_text "$err" "the box of the refused post") || exit 1
    log "it said: $text"
    grep -q "database is locked" <<<"$text" || fail "the refused post's box does not say 'database is locked': $text"
    grep -q "$dropped_said" <<<"$text" || fail "the refused post's box does not say the keys typed behind it were not used: $text"
    wait_lock_end 10
    sleep 0.3
    no_message_box "after the refusal was answered"
    expect_log "" "g. after the refusal"
    expect_table 5 "$before" "g. after the refusal"
    # Row 1 is still being changed, with its text: Down stores it, in row 1.
    activate "$main"
    press Down
    wait_log "edit 1 GroupName=rowone" 10 "row 1's post once the lock is gone"
    sleep 0.3
    no_message_box "after row 1's post"
    expect_table 5 "$(sed -e 's/^1|[^|]*|/1|rowone|/' <<<"$before")" "g. row 1 stored"
    ok "the refusal's box stayed until answered and said the keys typed behind it were not used; row 1 holds its own text, rows 2 and 3 theirs"
    close_main
    expect_log "edit 1 GroupName=rowone" "g. after Alt+F4"
}

# ---- h. a stop, with text and Return typed behind it ---------------------------

# Name "ab", Add waiting for a lock; "cd" and Return typed, then Ctrl+Break.
# The stop's box says what became of the Add and that the keys behind it
# were not used, and stays until answered: the Return typed before it
# showed does not answer it.
section_h() {
    log "h. Add of ab waiting for an 8 s lock; c d Return typed behind it, then Ctrl+Break"
    open_program 5
    hold_lock 8000
    press alt+g ctrl+a a b alt+a c d Return
    box=$(wait_box wait 4 "the box with Stop") || exit 1
    lock_held || fail "the lock ended before Ctrl+Break (the machine is busy)"
    press ctrl+Pause
    err=$(wait_box message 10 "the box of the stopped Add") || exit 1
    sleep 1.5
    viewable "$err" || { show_state "h"; fail "the stop's box went away unanswered"; }
    text=$(read_box_text "$err" "the box of the stopped Add") || exit 1
    log "it said: $text"
    grep -qF "$stopped_write" <<<"$text" || fail "the stop's box does not say what became of the Add: $text"
    grep -q interrupted <<<"$text" || fail "the stop's box does not give SQLite's word for a stop: $text"
    grep -q "$dropped_said" <<<"$text" || fail "the stop's box does not say the keys typed behind the Add were not used: $text"
    stop_lock
    sleep 0.3
    no_message_box "after the stop's box was answered"
    [ "$(sql "SELECT count(*) FROM Groups WHERE GroupName IN ('ab', 'abcd')")" = 0 ] || { show_state "h"; fail "the stopped Add was stored"; }
    text=$(edit_box_text) || exit 1
    [ "$text" = ab ] || fail "after the stop the edit box reads '$text', expected 'ab'"
    expect_log "" "h. after the stop"
    ok "the stop's box stayed until answered and said nothing was stored and the keys behind the Add were not used; the name is kept"
    close_main
    expect_log "" "h. after Alt+F4"
}

# ---- f. random runs ----------------------------------------------------------

fixture_rows=8
columns=(ID GroupName UserID CreateTime Remark State)

# Where each marker went: the cells that hold it, or "no cell".
marker_cells() { # MARKER
    sql "SELECT ifnull(group_concat(place, ', '), 'no cell') FROM (
        SELECT 'ID ' || ID || ' GroupName' AS place FROM Groups WHERE instr(GroupName, '$1')
        UNION ALL SELECT 'ID ' || ID || ' Remark' FROM Groups WHERE instr(ifnull(Remark, ''), '$1'))"
}

explain_run() { # RUN
    local m
    log "run $1: what was typed:"
    printf '    %s\n' "${plan_log[@]}" >&2
    printf '    %s\n' "${lock_log[@]}" >&2
    printf '    %s\n' "${box_log[@]}" >&2
    for m in "${markers[@]}"; do
        log "  $m, typed for ${marker_place[$m]}: found in $(marker_cells "$m")"
    done
}

# Before half the actions, a lock of 0.5 to 8 s: locks longer than the
# command timeout (5 s) refuse the command that waits for them. Locks never
# overlap, and the next one starts 0.6 s after the last one ended. While a
# lock is held, the action is typed behind it, or waits for it to end and
# then for a lock of its own. The choices are drawn whatever happens, so
# that a seed repeats them.
lock_over() { ! lock_held && (($(now_ms) >= lock_until + 600)); }
maybe_lock() {
    local want=$((RANDOM % 100 < 50)) wait_for_end=$((RANDOM % 2)) ms=$((500 + RANDOM % 7501))
    ((want)) || return 0
    if lock_held || (($(now_ms) < lock_until + 600)); then
        ((wait_for_end)) || return 0
        wait_for 12 lock_over
        lock_held && fail "a lock holder runs on after its time"
    fi
    hold_lock "$ms"
}

# A box the program shows is read, as a user reads it, and answered: a
# refusal of a command that waited for the lock too long, which may say
# that the keys typed behind it were not used. Any other box fails the run.
answer_boxes() { # RUN
    local id text n
    for id in $(boxes_shown message); do
        text=$(read_box_text "$id" "run $1: a box") || exit 1
        box_log+=("box at $(($(now_ms) - t_start)) ms: ${text//$'\n'/ / }")
        grep -q "database is locked" <<<"$text" || { explain_run "$1"; fail "run $1: a box that is no refusal: $text"; }
        boxes_read=$((boxes_read + 1))
        n=$(sed -n 's/.*The \([0-9]*\) keys or clicks given while waiting for the database were not used.*/\1/p' <<<"$text")
        grep -q "The key or click given while waiting for the database was not used" <<<"$text" && n=1
        dropped_said_count=$((dropped_said_count + ${n:-0}))
    done
}

# The program is done with what was typed: no lock, no box waiting to be
# answered, no wait box, and the writes have not changed for a second.
settled_log=
program_idle() {
    local now
    ! lock_held || return 1
    [ -z "$(boxes_shown wait)" ] || return 1
    now=$(write_log 2>/dev/null) || return 1
    [ "$now" = "$settled_log" ] || { settled_log=$now; return 1; }
    return 0
}
settle() { # RUN SECONDS: answers boxes until the program is idle
    local end=$(($(date +%s) + $2))
    settled_log=
    while (($(date +%s) < end)); do
        answer_boxes "$1"
        if program_idle && [ -z "$(boxes_shown message)" ]; then
            sleep 0.6
            [ -z "$(boxes_shown message)" ] && program_idle && return 0
        fi
        sleep 0.4
    done
    return 1
}

ended_or_asks() { ! process_running "$prog_pid" || [ -n "$(boxes_shown message)" ]; }

# Grid edits and Adds typed at full speed while locks come and go, Alt+F4
# at the end of every second run. Every edit finds its cell from the top
# left (Ctrl+Home, Home), so that one whose keys were dropped leaves the
# next edit's way unchanged. A marker is stored in its own cell, once, or
# nowhere: its post was refused and never tried again, or its keys were
# typed before a box showed and were dropped. Nothing else changes, and
# the markers stored were written in the order typed.
run_random() { # RUN
    local run=$1 n i k t c how post marker closing close_after tag
    local -a kinds keys_
    RANDOM=$((seed + run))
    tag=$(printf 'm%02d' "$run")
    lock_log=() plan_log=() markers=() box_log=()
    boxes_read=0 dropped_said_count=0
    declare -gA marker_place=() marker_cell=() typed_at=()
    open_program "$fixture_rows"
    local fixture
    fixture=$(table_dump "$fixture_rows")
    local -A used=()

    n=$((5 + RANDOM % 3))
    closing=$((run % 2 == 0))
    close_after=0
    ((closing)) && close_after=$((3 + RANDOM % (n - 2)))
    ((closing)) && n=$close_after
    for ((i = 1; i <= n; i++)); do
        ((RANDOM % 100 < 40)) && kinds[i]=add || kinds[i]=edit
    done

    for ((i = 1; i <= n; i++)); do
        marker=$(printf '%sk%02d' "$tag" "$i")
        markers+=("$marker")
        keys_=()
        if [ "${kinds[i]}" = add ]; then
            keys_=(alt+g ctrl+a $(keys_of "$marker") alt+a)
            marker_place[$marker]="a new row (Add)"
            marker_cell[$marker]=add
            plan_log+=("Add $marker")
        else
            # A cell of the sample rows not edited yet in this run, above
            # the last one: Down from it lands on a row, never appends.
            for _ in $(seq 50); do
                t=$((RANDOM % (fixture_rows - 1)))
                ((RANDOM % 2)) && c=1 || c=4
                [ -z "${used[$t.$c]:-}" ] && break
            done
            used[$t.$c]=1
            ((RANDOM % 2)) && how=F2 || how='type'
            post=Down
            ((t >= 1 && RANDOM % 100 < 30)) && post=Up
            # Left in editing when the next command stores it: an Add, the
            # next edit's Ctrl+Home, or the window's close.
            ((RANDOM % 100 < 25)) && post=none
            keys_+=(alt+g shift+Tab ctrl+Home Home)
            for ((k = 0; k < c; k++)); do keys_+=(Right); done
            for ((k = 0; k < t; k++)); do keys_+=(Down); done
            [ "$how" = F2 ] && keys_+=(F2 ctrl+a)
            keys_+=($(keys_of "$marker"))
            # Half the edits end as an editor's do, with Return.
            ((RANDOM % 2)) && keys_+=(Return)
            [ "$post" = none ] || keys_+=("$post")
            local id=$((t + 1))
            marker_place[$marker]="ID $id ${columns[c]} ($how, posted by ${post/none/the next command})"
            marker_cell[$marker]="$id ${columns[c]}"
            plan_log+=("edit: ID $id ${columns[c]} <- $marker ($how, then ${post/none/nothing})")
        fi
        answer_boxes "$run"
        maybe_lock
        answer_boxes "$run"
        lock_held && plan_log+=("  (typed while ${lock_log[-1]})")
        typed_at[$marker]=$(now_ms)
        press "${keys_[@]}"
        ((RANDOM % 100 < 20)) && sleep "0.$((1 + RANDOM % 4))"
    done

    local budget=$(((lock_until - $(now_ms)) / 1000 + 25))
    ((budget < 25)) && budget=25
    if ((closing)); then
        answer_boxes "$run"
        maybe_lock
        answer_boxes "$run"
        lock_held && plan_log+=("  (Alt+F4 typed while ${lock_log[-1]})")
        plan_log+=("Alt+F4")
        press alt+F4
        # A close refused (its row's post was) keeps the window: the box is
        # answered, and once the lock is gone Alt+F4 again.
        local tries=0
        while process_running "$prog_pid" && ((tries < 4)); do
            tries=$((tries + 1))
            wait_for "$budget" ended_or_asks || true
            process_running "$prog_pid" || break
            settle "$run" "$budget" || { explain_run "$run"; fail "run $run: the program did not settle within $budget s"; }
            process_running "$prog_pid" || break
            plan_log+=("Alt+F4 again")
            activate "$main"
            press alt+F4
        done
        if process_running "$prog_pid"; then
            explain_run "$run"
            show_state "run $run"
            fail "run $run: the program did not end after Alt+F4"
        fi
        exit_rc=0
        wait "$prog_pid" || exit_rc=$?
        prog_pid=
        [ "$exit_rc" = 0 ] || { explain_run "$run"; fail "run $run: the program exited with $exit_rc after Alt+F4, expected 0"; }
    else
        settle "$run" "$budget" || { explain_run "$run"; show_state "run $run"; fail "run $run: the program did not settle within $budget s"; }
        # The window's close stores a row left being changed.
        activate "$main"
        press alt+F4
        wait_for 20 ! process_running "$prog_pid" || {
            settle "$run" 20
            activate "$main"
            press alt+F4
        }
        wait_exit 30
        [ "$exit_rc" = 0 ] || { explain_run "$run"; fail "run $run: the program exited with $exit_rc after Alt+F4, expected 0"; }
    fi
    wait_lock_end 12

    # Each marker once in its own cell, or nowhere; nothing else changed.
    local m got cell expected_table id col row stored_log='' late=0 nowhere=0 stored=0 misplaced=0
    local -A row_of=()
    while IFS= read -r line; do row_of[${line%%|*}]=$line; done <<<"$fixture"
    local -a adds=()
    for m in "${markers[@]}"; do
        got=$(marker_cells "$m")
        cell=${marker_cell[$m]}
        if [ "$got" = "no cell" ]; then
            nowhere=$((nowhere + 1))
            continue
        fi
        if [ "$cell" = add ]; then
            [ "$(sql "SELECT count(*) FROM Groups WHERE GroupName = '$m' AND ID > $fixture_rows")" = 1 ] &&
                [[ $got != *,* ]] || { misplaced=$((misplaced + 1)); log "run $run: $m (an Add) is in $got"; continue; }
            adds+=("$m")
        else
            read -r id col <<<"$cell"
            [ "$got" = "ID $id $col" ] &&
                [ "$(sql "SELECT $col FROM Groups WHERE ID = $id")" = "$m" ] ||
                { misplaced=$((misplaced + 1)); log "run $run: $m, typed for ID $id $col, is in $got"; continue; }
            for ((k = 0; k < ${#columns[@]}; k++)); do [ "${columns[k]}" = "$col" ] && break; done
            IFS='|' read -ra row <<<"${row_of[$id]}"
            row[k]=$m
            row_of[$id]=$(IFS='|'; echo "${row[*]}")
        fi
        stored=$((stored + 1))
        # Stored well after it was typed: its post was refused, the row kept
        # its text, and a later command stored it.
        local at
        at=$(sql "SELECT max(at) FROM WriteLog WHERE instr(what, '$m')")
        ((at - typed_at[$m] > 6500)) && late=$((late + 1))
    done
    if ((misplaced > 0)); then
        explain_run "$run"
        show_state "run $run"
        fail "run $run: $misplaced markers are in a cell they were not typed for"
    fi
    # The writes: the stored markers, each once, in the order typed.
    for m in "${markers[@]}"; do
        got=$(marker_cells "$m")
        [ "$got" = "no cell" ] && continue
        if [ "${marker_cell[$m]}" = add ]; then
            stored_log+="add $(sql "SELECT ID FROM Groups WHERE GroupName = '$m'") $m"$'\n'
            id=$(sql "SELECT ID FROM Groups WHERE GroupName = '$m'")
            row_of[$id]="$id|$m|-|now|-|0"
        else
            read -r id col <<<"${marker_cell[$m]}"
            stored_log+="edit $id $col=$m"$'\n'
        fi
    done
    expected_table=$(for id in $(printf '%s\n' "${!row_of[@]}" | sort -n); do echo "${row_of[$id]}"; done)
    local got_table got_log
    got_table=$(table_dump "$fixture_rows")
    got_log=$(write_log)
    if [ "$got_table" != "$expected_table" ] || [ "$got_log" != "${stored_log%$'\n'}" ]; then
        explain_run "$run"
        log "the table, expected / got:"
        diff <(echo "$expected_table") <(echo "$got_table") | sed 's/^/    /' >&2
        log "the writes, expected / got:"
        diff <(echo "${stored_log%$'\n'}") <(echo "$got_log") | sed 's/^/    /' >&2
        fail "run $run: the database holds more than the markers in their cells, or in another order"
    fi
    # A marker is missing only where a command was refused: never without a
    # lock that outlasted the command timeout. (A box that shows while keys
    # are still being typed may be closed by a typed Alt+F4 before it is
    # read.)
    if ((nowhere > 0 && boxes_read == 0)) && ! printf '%s\n' "${lock_log[@]}" | grep -Eq ': ([5-9][0-9]{3}) ms' ; then
        explain_run "$run"
        fail "run $run: $nowhere markers were not stored, though no lock outlasted the command timeout"
    fi
    local behind
    behind=$(printf '%s\n' "${plan_log[@]}" | grep -c '^  (typed while')
    ((${#box_log[@]})) && printf '    %s\n' "${box_log[@]}" >&2
    ok "run $run: ${#markers[@]} markers ($behind typed while a lock was held): $stored in their own cells ($late of them refused first and stored by a later command), $nowhere not stored, 0 in another cell; $boxes_read refusals answered, saying $dropped_said_count keys or clicks were not used; ${#lock_log[@]} locks$( ((closing)) && echo "; Alt+F4 after action $n, exit code 0")"
    echo "COUNTS run=$run markers=${#markers[@]} stored=$stored late=$late nowhere=$nowhere misplaced=0 refusals=$boxes_read dropped=$dropped_said_count" >>"${GROUPS_TYPEAHEAD_COUNTS:-/dev/null}"
}

# ---- the sections, each in a subshell of its own ------------------------------

# A section that fails is reported (its messages and its screenshot
# e2e-typeahead-NAME-failure.png carry its name), its program and lock
# are ended, and the next one runs: one fault does not hide the others.
failures=()
section() { # NAME COMMAND...
    local name=$1
    shift
    # GROUPS_TYPEAHEAD_SECTIONS="c g" runs those alone (the random runs: "run").
    if [ -n "${GROUPS_TYPEAHEAD_SECTIONS:-}" ]; then
        [[ " $GROUPS_TYPEAHEAD_SECTIONS " == *" ${name//[0-9]/} "* ]] || return 0
    fi
    (
        e2e_tag=e2e-typeahead-$name
        trap 'stop_process "$prog_pid"; stop_lock' EXIT
        "$@"
    ) || failures+=("$name")
}

section a section_a
section b section_b
section c section_c
section d section_d
section e section_e
section g section_g
section h section_h

runs=${GROUPS_TYPEAHEAD_RUNS:-3}
seed=${GROUPS_TYPEAHEAD_SEED:-$(($(date +%s%N) % 30000))}
log "f. $runs random runs (GROUPS_TYPEAHEAD_SEED=$seed repeats them)"
for ((run = 1; run <= runs; run++)); do
    section "run$run" run_random "$run"
done

took=$((($(now_ms) - t_start) / 1000))
if [ ${#failures[@]} -gt 0 ]; then
    log "FAILED: ${failures[*]} (GROUPS_TYPEAHEAD_SEED=$seed; $took s)"
    exit 1
fi
log "all passed in $took s"
