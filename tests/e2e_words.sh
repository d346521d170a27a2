#!/usr/bin/env bash
# The program's own words in the user's language, read by an AT-SPI client
# (tests/e2e_words.py) from the real program built for a server, started
# once in a Chinese locale and once in the C locale: the box of a commit
# that waits, and the note that the commit was stored but no standby
# confirmed it. The texts the window's description gives read the same in
# both.
#
#   e2e_words.sh PROGRAM INITDB
#
# PROGRAM's connection string names the libpq service "groups-e2e", pointed
# here at a throwaway server of the test's own (tools/pgcluster.sh) whose
# commits wait for a standby that does not exist. Screenshots
# e2e-words-*.png go beside PROGRAM.
set -uo pipefail
e2e_tag=e2e-words
db=
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/../tools/pgcluster.sh"
e2e_program_args "PROGRAM INITDB" "$@"

status=0
pgcluster_programs || status=$?
[ "$status" = 2 ] && skip "$service_why"
command -v psql >/dev/null || skip "psql is not installed (bash tools/deps.sh installs postgresql)"
need_atspi
e2e_start
rm -f "$outdir"/e2e-words-*.png

pgcluster_folder
groups_at_exit pgcluster_remove
pgcluster_password
pgcluster_init "$pg_dir/data" "$password" || fail "initdb failed"
pgcluster_launch "$pg_dir/data" || fail "the server did not start"
export PGSERVICEFILE=$pg_dir/services
printf '[groups-e2e]\nhost=127.0.0.1\nport=%s\nuser=postgres\ndbname=postgres\n' "$pg_port" >"$PGSERVICEFILE"
"$initdb" --rows 5 --connection "Provider=PostgreSQL;Data Source=service=groups-e2e" >/dev/null ||
    fail "groups-initdb --connection failed"
# From now on every commit waits for the standby "ghost", which never comes.
psql "service=groups-e2e" -XqAt -c "ALTER SYSTEM SET synchronous_standby_names = 'ghost'" -c "SELECT pg_reload_conf()" \
    >/dev/null || fail "cannot make commits wait for a standby"

run_atspi_client "$(dirname "$0")/e2e_words.py" "$prog" "$outdir"
status=$?
[ "$status" = 0 ] || fail "the checks of the program's words failed (exit $status)"
log "all passed"
