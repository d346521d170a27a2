#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests and benchmarks that need a
# server: initdb into a temporary folder, listening on loopback only on a
# free port, stopped (the folder removed) afterwards. The cluster asks for
# passwords; its superuser's password is random and reaches libpq through a
# password file, never the command line.
# Exports GROUPS_TEST_PG (a libpq connection string without password),
# PGPASSFILE, and GROUPS_TEST_PG_CTL (pg_ctl with the cluster's options, for
# tests that restart it). Sourced, or as a ctest fixture (start STATE_DIR /
# stop STATE_DIR): see tools/service.sh.
source "$(dirname "${BASH_SOURCE[0]}")/pgcluster.sh"

pgserver_start() {
    pgcluster_programs || return
    pgcluster_folder
    local password
    password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
    pgcluster_init "$pg_dir/data" "$password" || return 1
    pgcluster_launch "$pg_dir/data" || return 1

    export PGPASSFILE="$pg_dir/pgpass"
    printf '127.0.0.1:%s:*:postgres:%s\n' "$pg_port" "$password" >"$PGPASSFILE"
    chmod 600 "$PGPASSFILE"
    export GROUPS_TEST_PG="host=127.0.0.1 port=$pg_port user=postgres dbname=postgres"
    export GROUPS_TEST_PG_CTL="$pg_as $pg_bin/pg_ctl -D $pg_dir/data -l $pg_dir/data.log -o '$pg_options'"
}

pgserver_stop() {
    pgcluster_remove
}

pgserver_state() {
    service_exports GROUPS_TEST_PG PGPASSFILE GROUPS_TEST_PG_CTL
    service_vars pg_bin pg_dir pg_as
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    service_command pgserver "$@"
else
    service_for_script pgserver
fi
