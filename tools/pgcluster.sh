# Throwaway PostgreSQL clusters on loopback, for tools/pgserver.sh and for
# the tests that run several servers at once (a primary and its standbys).
# Sourced; it starts nothing by itself.
#
#   pgcluster_programs        pg_bin: the newest server's programs; returns 2
#                             (service_unavailable, with its reason) when they
#                             or ss are missing
#   pgcluster_folder          pg_dir: a new temporary folder owned by the
#                             server's user, with pg_dir/sock for the sockets;
#                             pg_as: how to run a command as that user (empty
#                             unless we are root, as the server refuses root)
#   pgcluster_password        password: a new random password for the
#                             clusters' superuser, in a password file for
#                             every port of 127.0.0.1 (PGPASSFILE, exported;
#                             the server's user reads it too, for standbys)
#   pgcluster_init DATA PW    initdb into DATA: superuser postgres, password PW
#                             (scram-sha-256), read from a file only the
#                             server's user can read, never the command line
#   pgcluster_launch DATA [PORT]
#                             starts DATA listening on 127.0.0.1 only, on PORT
#                             or else a free port (pg_port; pg_options holds
#                             the server options, DATA.log its log)
#   pgcluster_ctl DATA ARG... pg_ctl on DATA as the server's user
#   pgcluster_remove          stops every cluster in pg_dir at once (no
#                             shutdown checkpoint) and removes the folder
source "$(dirname "${BASH_SOURCE[0]}")/service.sh"

pgcluster_programs() {
    pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
    [ -x "$pg_bin/pg_ctl" ] && [ -x "$pg_bin/initdb" ] ||
        { service_unavailable "the PostgreSQL server programs are not installed (bash tools/deps.sh installs them)"; return; }
    command -v ss >/dev/null ||
        { service_unavailable "ss is not installed (bash tools/deps.sh installs iproute2)"; return; }
}

pgcluster_folder() {
    pg_dir=$(mktemp -d /tmp/groups-pg.XXXXXX)
    chmod 755 "$pg_dir"
    mkdir "$pg_dir/sock"
    pg_as=
    if [ "$(id -u)" = 0 ]; then
        pg_as="runuser -u postgres --"
        chown -R postgres: "$pg_dir"
    fi
}

pgcluster_password() {
    password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
    export PGPASSFILE=$pg_dir/pgpass
    (umask 077 && printf '127.0.0.1:*:*:postgres:%s\n' "$password" >"$PGPASSFILE")
    [ -z "$pg_as" ] || chown postgres: "$PGPASSFILE"
}

pgcluster_init() { # DATA PASSWORD
    local data=$1 pwfile=$pg_dir/pw.$$
    # Readable only by whoever runs the server's initdb.
    (umask 077; printf '%s\n' "$2" >"$pwfile")
    [ -n "$pg_as" ] && chown postgres: "$pwfile"
    if ! $pg_as "$pg_bin/initdb" -D "$data" -U postgres -A scram-sha-256 --pwfile="$pwfile" \
        -E UTF8 --locale=C.UTF-8 >"$data.initdb.log" 2>&1; then
        rm -f "$pwfile"
        cat "$data.initdb.log" >&2
        return 1
    fi
    rm -f "$pwfile"
}

pgcluster_launch() { # DATA [PORT]
    local data=$1 fixed=${2:-} started= attempts=20
    [ -n "$fixed" ] && attempts=1
    # A free port: ask the kernel which ones listen, try another when the
    # start loses a race.
    for _ in $(seq $attempts); do
        pg_port=${fixed:-$((20000 + RANDOM % 20000))}
        [ -z "$fixed" ] && ss -ltnH "sport = :$pg_port" 2>/dev/null | grep -q . && continue
        pg_options="-p $pg_port -k $pg_dir/sock -c listen_addresses=127.0.0.1 -c fsync=off"
        if pgcluster_ctl "$data" -l "$data.log" -w -t 60 -o "$pg_options" start </dev/null >/dev/null 2>&1; then
            started=1
            break
        fi
    done
    if [ -z "$started" ]; then
        echo "pgcluster: PostgreSQL did not start in $data" >&2
        cat "$data.log" >&2
        return 1
    fi
}

pgcluster_ctl() { # DATA ARG...
    local data=$1
    shift
    $pg_as "$pg_bin/pg_ctl" -D "$data" "$@"
}

pgcluster_remove() {
    [ -n "${pg_dir:-}" ] && [ -d "$pg_dir" ] || return 0
    local pid
    for pid in "$pg_dir"/*/postmaster.pid; do
        [ -f "$pid" ] && pgcluster_ctl "$(dirname "$pid")" -m immediate -w stop >/dev/null 2>&1
    done
    rm -rf "$pg_dir"
    pg_dir=
}
