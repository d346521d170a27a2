# Sourced by the scripts that start a service for tests and benchmarks
# (xserver.sh, pgserver.sh). Each such script defines NAME_start, which
# starts the service and exports what its users need; NAME_stop, which
# stops what NAME_start started (and does nothing when nothing was); and
# NAME_state, which prints the lines that export what its users need and
# what NAME_stop needs. The script ends by calling service_for_script NAME
# when sourced, else service_command NAME "$@". It is used two ways:
#
#   source tools/NAME.sh
#       starts the service for the sourcing script and stops it when that
#       script exits;
#   bash tools/NAME.sh start STATE_DIR [WATCH_PID]
#   bash tools/NAME.sh stop STATE_DIR
#       starts the service detached from the calling process, as a ctest
#       fixture does: STATE_DIR/NAME.env then holds the variables to export
#       (tests/with_services.sh reads it) and what stop needs. The service
#       stops with `stop`, or by itself once WATCH_PID (by default the
#       caller, ctest) has ended, so that an interrupted run leaves nothing
#       behind.
#
# Strict runs (GROUPS_TEST_STRICT=1, as the test presets set, or CI=true):
# a service that cannot be had on this machine fails the start. Otherwise
# its start succeeds and NAME.env says why it is missing
# (GROUPS_TEST_UNAVAILABLE_NAME), so that the tests needing it are skipped
# with that reason.

# groups_at_exit FUNCTION runs FUNCTION when the script exits, after those
# registered before it, so that several sourced helpers can each stop what
# they started.
if ! declare -F groups_at_exit >/dev/null; then
    groups_exit_functions=()
    groups_run_exit_functions() {
        local f
        for f in "${groups_exit_functions[@]}"; do "$f"; done
    }
    groups_at_exit() {
        groups_exit_functions+=("$1")
        trap groups_run_exit_functions EXIT
    }
fi

groups_test_strict() {
    [ "${GROUPS_TEST_STRICT:-}" = 1 ] || [ "${CI:-}" = true ]
}

# service_unavailable REASON: what NAME_start returns (status 2) when this
# machine lacks what the service needs, as opposed to a failure to start.
service_unavailable() {
    service_why=$1
    return 2
}

# wait_for [--every INTERVAL] SECONDS [!] COMMAND [ARG...]: runs COMMAND
# every INTERVAL seconds (0.1) until it succeeds (with !, until it fails),
# and returns 0 then, or 1 once SECONDS have passed without. COMMAND runs
# in this shell, so it can leave what it saw in a variable, or end the
# script when waiting on is pointless; the caller says what a timeout means.
wait_for() {
    local every=0.1 negate='' end
    if [ "${1:-}" = --every ]; then every=$2; shift 2; fi
    [[ ${1:-} =~ ^[0-9]+$ ]] || { echo "wait_for: '${1:-}' is not a whole number of seconds" >&2; return 2; }
    end=$((${EPOCHREALTIME//[!0-9]/} + $1 * 1000000))
    shift
    if [ "${1:-}" = '!' ]; then negate=1; shift; fi
    while :; do
        if [ -n "$negate" ]; then ! "$@" && return 0; else "$@" && return 0; fi
        ((${EPOCHREALTIME//[!0-9]/} < end)) || return 1
        sleep "$every"
    done
}

# A process that still runs: its pid there and not a zombie (an ended one
# lingers as one until it is reaped) and, given COMMAND, its program named
# so (a pid from an earlier run may have been reused).
process_running() { # PID [COMMAND]
    local status
    [ -n "$1" ] && status=$(cat "/proc/$1/status" 2>/dev/null) || return 1
    [[ $status != *$'\nState:\tZ'* ]] && { [ -z "${2:-}" ] || [[ $status == "Name:"$'\t'"$2"$'\n'* ]]; }
}

# Ends a process that runs (process_running PID [COMMAND]): TERM, then KILL
# if it is still there after 5 s; reaped when it is this shell's child.
stop_process() { # PID [COMMAND]
    local pid=$1 comm=${2:-}
    process_running "$pid" "$comm" || return 0
    kill "$pid" 2>/dev/null || true
    wait_for 5 ! process_running "$pid" "$comm" || kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
}

# The variables named, as lines that set them again when sourced: the
# service's users see those of service_exports, service_vars are for stop.
service_exports() { # NAME...
    local v
    for v in "$@"; do printf 'export %s=%q\n' "$v" "${!v}"; done
}
service_vars() { # NAME...
    local v
    for v in "$@"; do printf '%s=%q\n' "$v" "${!v}"; done
}

# The service for the sourcing script, stopped when that script exits.
service_for_script() { # NAME
    local name=$1 status=0
    groups_at_exit "${name}_stop"
    "${name}_start" || status=$?
    [ "$status" = 2 ] && echo "$name: $service_why" >&2
    [ "$status" = 0 ] || exit 1
}

# The service as a fixture: start STATE_DIR [WATCH_PID] | stop STATE_DIR.
service_command() { # NAME ARGS...
    local name=$1 command=${2:-} dir=${3:-}
    if [ -z "$dir" ] || { [ "$command" != start ] && [ "$command" != stop ]; }; then
        echo "usage: $0 start STATE_DIR [WATCH_PID] | stop STATE_DIR" >&2
        exit 2
    fi
    local env_file=$dir/$name.env
    case $command in
    start)
        local watch=${4:-$PPID} status=0
        mkdir -p "$dir"
        # What an earlier run that was cut short left running.
        [ -f "$env_file" ] && bash "$0" stop "$dir"
        "${name}_start" || status=$?
        if [ "$status" = 2 ]; then
            if groups_test_strict; then
                echo "$name: $service_why (a strict run needs it)" >&2
                exit 1
            fi
            echo "$name: not started, the tests that need it are skipped: $service_why" >&2
            printf 'export GROUPS_TEST_UNAVAILABLE_%s=%q\n' "${name^^}" "$service_why" >"$env_file"
            exit 0
        fi
        if [ "$status" != 0 ]; then
            "${name}_stop"
            exit 1
        fi
        # The file names this start, so that its watchdog never stops the
        # service of a later run that wrote the same file within its second
        # of sleep (ctest run again right after the watched one ended).
        local started="# started by process $$ at $(date +%s.%N)"
        { "${name}_state" && echo "$started"; } >"$env_file.new" && mv "$env_file.new" "$env_file"
        # The watchdog holds none of the caller's files: ctest waits for the
        # test's output to close.
        (
            trap '' INT HUP
            ours() { grep -qxF "$started" "$env_file" 2>/dev/null; }
            while kill -0 "$watch" 2>/dev/null && ours; do sleep 1; done
            ours && bash "$0" stop "$dir"
        ) </dev/null >/dev/null 2>&1 &
        disown
        echo "$name: started, for as long as process $watch runs ($env_file)"
        ;;
    stop)
        if [ -f "$env_file" ]; then
            # shellcheck disable=SC1090
            source "$env_file"
            rm -f "$env_file"
        fi
        "${name}_stop"
        echo "$name: stopped"
        ;;
    esac
}
