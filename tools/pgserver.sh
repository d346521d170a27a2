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
source "$(dirname "${BASH_SOURCE[0]}")/service.sh"

pgserver_start() {
    pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
    [ -x "$pg_bin/pg_ctl" ] && [ -x "$pg_bin/initdb" ] ||
        { service_unavailable "the PostgreSQL server programs are not installed (bash tools/deps.sh installs them)"; return; }
    command -v ss >/dev/null ||
        { service_unavailable "ss is not installed (bash tools/deps.sh installs iproute2)"; return; }

    pg_dir=$(mktemp -d /tmp/groups-pg.XXXXXX)
    chmod 755 "$pg_dir"
    # The server refuses to run as root.
    pg_as=
    if [ "$(id -u)" = 0 ]; then
        pg_as="runuser -u postgres --"
        chown postgres: "$pg_dir"
    fi

    local password
    password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
    # Readable only by whoever runs the server's initdb.
    (umask 077; printf '%s\n' "$password" >"$pg_dir/pw")
    [ -n "$pg_as" ] && chown postgres: "$pg_dir/pw"
    if ! $pg_as "$pg_bin/initdb" -D "$pg_dir/data" -U postgres -A scram-sha-256 --pwfile="$pg_dir/pw" \
        -E UTF8 --locale=C.UTF-8 >"$pg_dir/initdb.log" 2>&1; then
        cat "$pg_dir/initdb.log" >&2
        return 1
    fi
    rm -f "$pg_dir/pw"
    mkdir -p "$pg_dir/sock"
    [ -n "$pg_as" ] && chown postgres: "$pg_dir/sock"

    # A free port: ask the kernel which ones listen, try another when the
    # start loses a race.
    local port started= options
    for _ in $(seq 20); do
        port=$((20000 + RANDOM % 20000))
        ss -ltnH "sport = :$port" 2>/dev/null | grep -q . && continue
        options="-p $port -k $pg_dir/sock -c listen_addresses=127.0.0.1 -c fsync=off"
        if $pg_as "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w -t 60 \
            -o "$options" start </dev/null >/dev/null 2>&1; then
            started=1
            break
        fi
    done
    if [ -z "$started" ]; then
        echo "pgserver: PostgreSQL did not start" >&2
        cat "$pg_dir/server.log" >&2
        return 1
    fi

    export PGPASSFILE="$pg_dir/pgpass"
    printf '127.0.0.1:%s:*:postgres:%s\n' "$port" "$password" >"$PGPASSFILE"
    chmod 600 "$PGPASSFILE"
    export GROUPS_TEST_PG="host=127.0.0.1 port=$port user=postgres dbname=postgres"
    export GROUPS_TEST_PG_CTL="$pg_as $pg_bin/pg_ctl -D $pg_dir/data -l $pg_dir/server.log -o '$options'"
}

pgserver_stop() {
    [ -n "${pg_dir:-}" ] && [ -d "$pg_dir" ] || return 0
    [ -f "$pg_dir/data/postmaster.pid" ] &&
        $pg_as "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate -w stop >/dev/null 2>&1
    rm -rf "$pg_dir"
    pg_dir=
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
