#!/usr/bin/env bash
# The Debian package: builds it with tools/package.sh (which fails on any
# lintian error or warning), checks its dependencies and contents, and runs
# its maintainer scripts on a scratch copy of the folders they touch, as
# users of other ids who share the database.
#
#   package.sh SOURCE WORK
#
# WORK holds the package's build folder (WORK/build) and the unpacked
# package. Needs root: the scripts run as root, the users are other ids.
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 SOURCE WORK" >&2
    exit 2
fi
source_dir=$(realpath "$1")
work=$2
sandbox=

log() { echo "[package] $*" >&2; }
ok() { echo "[package] ok: $*" >&2; }
fail() {
    echo "[package] FAIL: $*" >&2
    exit 1
}
cleanup() {
    [ -n "$sandbox" ] && rm -rf "$sandbox"
}
trap cleanup EXIT

if [ "$(id -u)" != 0 ]; then
    why="needs root: the maintainer scripts run as root and the database is shared by other users"
    [ "${GROUPS_TEST_STRICT:-}" = 1 ] || [ "${CI:-}" = true ] && fail "$why (a strict run may not skip)"
    echo "[package] SKIP: $why" >&2
    exit 77
fi
mkdir -p "$work" || fail "cannot make $work"
work=$(realpath "$work")

# --- build, lintian -----------------------------------------------------------

build_log=$work/package.log
if ! BUILD_DIR=$work/build bash "$source_dir/tools/package.sh" >"$build_log" 2>&1; then
    grep -E '^[EW]: |error|Error' "$build_log" | tail -n 40 >&2
    fail "tools/package.sh failed (its output: $build_log)"
fi
deb=$(tail -n1 "$build_log")
[ -f "$deb" ] || fail "tools/package.sh named no package: '$deb'"
ok "built $(basename "$deb"); lintian shows no error or warning"

# --- dependencies and contents ------------------------------------------------

depends=$(dpkg-deb -f "$deb" Depends)
log "Depends: $depends"
# The libraries the programs link, and what Qt loads without a link: the
# SQLite driver plugin and a font that draws the Chinese captions.
for package in libqt6widgets6 libqt6sql6 libsqlite3-0 libx11-6 libqt6sql6-sqlite fonts-wqy-microhei; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "the package does not depend on $package"
done
contents=$(dpkg-deb -c "$deb") || fail "cannot list $deb"
grep -qE '^l.* \./usr/bin/groups-app -> \.\./lib/groups/groups$' <<<"$contents" \
    || fail "no launcher usr/bin/groups-app linking to ../lib/groups/groups"
! grep -qE ' \./usr/bin/groups( |$)' <<<"$contents" || fail "the package holds usr/bin/groups, the system's command"

unpacked=$work/unpacked
rm -rf "$unpacked"
dpkg-deb -R "$deb" "$unpacked" || fail "cannot unpack $deb"
database=/var/lib/groups/Member.mdb
grep -qF "Data Source=$database;" "$unpacked/usr/lib/groups/groups" || fail "the packaged program does not open $database"
for script in postinst postrm; do
    grep -qF "'$database'" "$unpacked/DEBIAN/$script" || fail "$script does not name $database"
done
ok "depends on the libraries, the SQLite driver and the font; program and launcher in place"

# Qt's Wayland platform plugin is not a link either: without it a Wayland
# session runs the program through XWayland, with it natively.
recommends=$(dpkg-deb -f "$deb" Recommends)
log "Recommends: $recommends"
grep -qE "(^|, )qt6-wayland( |,|$)" <<<"$recommends" || fail "the package does not recommend qt6-wayland"
ok "recommends qt6-wayland"

# Hardening: each program is position independent, with the stack
# protector, fortified functions, read-only relocations and immediate
# binding (Debian 12's flags ask for no control-flow protection). lintian's
# info hardening-no-fortify-functions on both is a false positive: lintian
# leaves memcpy out of its list of functions, so __memcpy_chk does not count
# for it, and the one function of that list called unfortified is poll,
# whose single pollfd the compiler checks at build time. Another such call
# needs the same look before this may pass.
command -v hardening-check >/dev/null || fail "hardening-check is not installed (bash tools/deps.sh installs devscripts)"
listed=/usr/share/lintian/data/binaries/hardened-functions
[ -f "$listed" ] || fail "no $listed: lintian's list of fortifiable functions"
# Fortification replaces a call only where the compiler knows the size of
# its target; a program with no such call (groups-initdb: its copies go
# into Qt's containers, sized at run time) has nothing fortified, which
# hardening-check reports as "only unprotected functions". So: the flag
# reached the compiler (the program's fortified memcpy), and no function of
# lintian's list but poll, checked at build time, is called unfortified.
grep -q -- '-D_FORTIFY_SOURCE=2' <(sed -n 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' "$work/build/CMakeCache.txt") \
    || fail "the package was not compiled with -D_FORTIFY_SOURCE=2"
grep -q '__memcpy_chk' <<<"$(objdump -T "$unpacked/usr/lib/groups/groups")" \
    || fail "the program calls no fortified memcpy: built without _FORTIFY_SOURCE?"
for binary in usr/lib/groups/groups usr/bin/groups-initdb; do
    report=$(hardening-check --nocfprotection --nofortify "$unpacked/$binary") || fail "hardening-check fails on $binary: $report"
    imports=$(objdump -T "$unpacked/$binary" | awk '/\*UND\*/ { print $NF }' | sort -u)
    unfortified=$(grep -xF -f <(grep -v '^#' "$listed" | grep -v '^$') <<<"$imports" | tr '\n' ' ')
    [ "$unfortified" = "poll " ] \
        || fail "$binary calls these fortifiable functions unfortified: '$unfortified' (only poll, checked at build time, was expected)"
done
ok "both programs hardened (hardening-check); built fortified, only poll unfortified, checked at build time"

# The licence: LICENSE's text in Debian's machine-readable copyright file,
# and the metainfo's project licence.
copyright=$unpacked/usr/share/doc/groups/copyright
head -n1 "$copyright" | grep -qE '^Format: .*/copyright-format/1\.0/?$' || fail "the copyright file is not in the machine-readable format"
awk '/^Files: \*$/ { files = 1; next } files && /^License:/ { print; exit }' "$copyright" | grep -qx 'License: Expat' \
    || fail "the copyright file does not give the licence of every file as Expat (MIT)"
license_body=$(awk '/^License: Expat$/ { n++; if (n == 2) { body = 1; next } } body && /^ / { print } body && !/^ / { exit }' "$copyright" \
    | sed 's/^ //; s/^\.$//')
[ "$license_body" = "$(cat "$source_dir/LICENSE")" ] || fail "the copyright file's licence text differs from LICENSE"
grep -q 'MIT License' "$source_dir/LICENSE" || fail "LICENSE is not the MIT licence"
grep -qF '<project_license>MIT</project_license>' "$unpacked/usr/share/metainfo/"*.metainfo.xml \
    || fail "the metainfo does not give MIT as the project's licence"
ok "MIT licence in LICENSE, the copyright file (Expat) and the metainfo"

# --- the maintainer scripts on a scratch root ---------------------------------

# The scripts run with their paths moved into the sandbox; nothing outside
# it may be named any more.
sandbox=$(mktemp -d)
chmod 0755 "$sandbox"
mkdir -p "$sandbox/var/lib" && chmod 0755 "$sandbox/var" "$sandbox/var/lib"
for script in postinst postrm; do
    sed -e "s|'/var/lib/groups|'$sandbox/var/lib/groups|g" \
        -e "s|'/usr/bin/groups-initdb'|'$unpacked/usr/bin/groups-initdb'|" \
        "$unpacked/DEBIAN/$script" >"$sandbox/$script"
    ! grep -qE "'/(var|usr)/" "$sandbox/$script" || fail "$script still names a path outside the sandbox"
done
dir=$sandbox/var/lib/groups
db=$dir/Member.mdb

user_a=64101
user_b=64102
as() { # UID COMMAND...: run as that user id, in no group of root's
    local id=$1
    shift
    HOME=$sandbox setpriv --reuid="$id" --regid="$id" --clear-groups -- "$@"
}
sql_as() { # UID QUERY
    as "$1" timeout 20 sqlite3 -batch "$db" "$2"
}

# A root with a strict umask installs: the folder is writable by all without
# the sticky bit, the file readable and writable by all, the table empty.
(umask 077 && sh "$sandbox/postinst" configure) || fail "postinst configure failed"
[ "$(stat -c %a "$dir")" = 777 ] || fail "the database folder has mode $(stat -c %a "$dir"), expected 777"
[ "$(stat -c %a "$db")" = 666 ] || fail "the database has mode $(stat -c %a "$db"), expected 666"
[ "$(sqlite3 -batch "$db" 'select count(*) from Groups')" = 0 ] || fail "the new database is not an empty Groups table"
ok "postinst made an empty database, folder 777, file 666"

# Two other users add rows and see each other's.
sql_as $user_a "insert into Groups (GroupName) values ('from a')" || fail "user $user_a cannot add a row"
sql_as $user_b "insert into Groups (GroupName) values ('from b')" || fail "user $user_b cannot add a row"
[ "$(sql_as $user_a 'select group_concat(GroupName) from Groups')" = "from a,from b" ] \
    || fail "user $user_a does not see both rows"
ok "users $user_a and $user_b both write the database and see each other's rows"

# A writer killed inside its transaction leaves its journal behind; the next
# user to write reuses it and removes it at the commit, which the folder's
# mode must allow (with the sticky bit only its owner could).
log "user $user_a dies inside a transaction"
fifo=$sandbox/fifo
mkfifo "$fifo" && chmod 0666 "$fifo"
HOME=$sandbox setpriv --reuid=$user_a --regid=$user_a --clear-groups -- sqlite3 -batch "$db" <"$fifo" >/dev/null 2>&1 &
writer=$!
exec 3>"$fifo"
echo "begin; insert into Groups (GroupName) values ('never committed');" >&3
for _ in $(seq 100); do
    [ -s "$db-journal" ] && break
    sleep 0.1
done
[ -s "$db-journal" ] || fail "the writer made no journal"
kill -9 "$writer"
wait "$writer" 2>/dev/null
exec 3>&-
[ "$(stat -c %u "$db-journal")" = $user_a ] || fail "the journal left behind is not user $user_a's"
sql_as $user_b "insert into Groups (GroupName) values ('after a')" \
    || fail "user $user_b cannot write after user $user_a's program died"
[ ! -e "$db-journal" ] || fail "user $user_b's commit left user $user_a's journal in place"
[ "$(sql_as $user_a 'select group_concat(GroupName) from Groups')" = "from a,from b,after a" ] \
    || fail "after the dead writer the rows are '$(sql_as $user_a 'select group_concat(GroupName) from Groups')'"
ok "user $user_b writes after user $user_a died mid-transaction, and removes the journal left behind"

# Configuring again keeps the database and an administrator's folder mode.
inode=$(stat -c %i "$db")
chmod 0770 "$dir"
sh "$sandbox/postinst" configure || fail "postinst configure failed the second time"
[ "$(stat -c %i "$db")" = "$inode" ] && [ "$(sqlite3 -batch "$db" 'select count(*) from Groups')" = 3 ] \
    || fail "configuring again replaced the database"
[ "$(stat -c %a "$dir")" = 770 ] || fail "configuring again changed the folder's mode to $(stat -c %a "$dir")"
chmod 0777 "$dir"
ok "configuring again keeps the database and the folder's mode"

sh "$sandbox/postrm" remove || fail "postrm remove failed"
[ "$(sqlite3 -batch "$db" 'select count(*) from Groups')" = 3 ] || fail "removing the package lost the database"
ok "removing the package keeps the database"

touch "$db-journal"
sh "$sandbox/postrm" purge || fail "postrm purge failed"
[ ! -e "$dir" ] || fail "purging left $(ls -A "$dir")"
ok "purging removes the database, its journal and its folder"
log "all passed"
