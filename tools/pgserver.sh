# Sourced by the scripts that need a database server: starts a throwaway
# PostgreSQL cluster in a temporary folder, listening on loopback only on a
# free port, and stops it (removing the folder) when the sourcing script
# exits. The cluster asks for passwords; its superuser's password is random
# and reaches libpq through a password file, never the command line.
# Exports GROUPS_TEST_PG (a libpq connection string without password) and
# PGPASSFILE.
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
[ -x "$pg_bin/pg_ctl" ] || { echo "PostgreSQL server programs not found" >&2; exit 1; }

pg_dir=$(mktemp -d /tmp/groups-pg.XXXXXX)
chmod 755 "$pg_dir"
# The server refuses to run as root.
pg_as=()
if [ "$(id -u)" = 0 ]; then
    pg_as=(runuser -u postgres --)
    chown postgres: "$pg_dir"
fi

stop_pg_server() {
    if [ -n "${pg_dir:-}" ]; then
        [ -f "$pg_dir/data/postmaster.pid" ] &&
            "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate -w stop >/dev/null 2>&1 || true
        rm -rf "$pg_dir"
    fi
}
source "$(dirname "${BASH_SOURCE[0]}")/atexit.sh"
groups_at_exit stop_pg_server

pg_password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
# Readable only by whoever runs the server's initdb.
(umask 077; printf '%s\n' "$pg_password" >"$pg_dir/pw")
[ "$(id -u)" = 0 ] && chown postgres: "$pg_dir/pw"
"${pg_as[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U postgres -A scram-sha-256 --pwfile="$pg_dir/pw" \
    -E UTF8 --locale=C.UTF-8 >"$pg_dir/initdb.log" 2>&1 ||
    { cat "$pg_dir/initdb.log" >&2; exit 1; }
rm -f "$pg_dir/pw"
mkdir -p "$pg_dir/sock"
[ "$(id -u)" = 0 ] && chown postgres: "$pg_dir/sock"

# A free port: ask the kernel which ones listen, try another when the start
# loses a race.
pg_started=
for _ in $(seq 20); do
    pg_port=$((20000 + RANDOM % 20000))
    ss -ltnH "sport = :$pg_port" 2>/dev/null | grep -q . && continue
    pg_options="-p $pg_port -k $pg_dir/sock -c listen_addresses=127.0.0.1 -c fsync=off"
    if "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w -t 60 \
        -o "$pg_options" start >/dev/null 2>&1; then
        pg_started=1
        break
    fi
done
[ -n "$pg_started" ] || { echo "PostgreSQL did not start" >&2; cat "$pg_dir/server.log" >&2; exit 1; }

export PGPASSFILE="$pg_dir/pgpass"
printf '127.0.0.1:%s:*:postgres:%s\n' "$pg_port" "$pg_password" >"$PGPASSFILE"
chmod 600 "$PGPASSFILE"
export GROUPS_TEST_PG="host=127.0.0.1 port=$pg_port user=postgres dbname=postgres"
# Where the server's programs are, for tests that restart it.
export GROUPS_TEST_PG_CTL="${pg_as[*]} $pg_bin/pg_ctl -D $pg_dir/data -l $pg_dir/server.log -o '$pg_options'"
unset pg_password
