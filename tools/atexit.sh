# Sourced: groups_at_exit FUNCTION runs FUNCTION when the script exits, after
# those registered before it, so that several sourced helpers can each stop
# what they started.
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
