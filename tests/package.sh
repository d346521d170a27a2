#!/usr/bin/env bash
# The Debian package: builds it with tools/package.sh (which fails on any
# lintian error or warning), checks its dependencies and contents, then
# installs it on this machine with dpkg (first 0.1, then an upgrade), uses
# it as two members of its group and as a user outside it, starts the
# installed program in the X server, and purges it.
#
#   package.sh SOURCE WORK
#
# WORK holds the package's build folder (WORK/build), the unpacked package
# and a screenshot. Needs root: dpkg installs, the users are other ids.
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 SOURCE WORK" >&2
    exit 2
fi
source_dir=$(realpath "$1")
work=$2
outdir=$(realpath -m "$work")
e2e_tag=package
# shellcheck source=e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh"

[ "$(id -u)" = 0 ] || skip "needs root: the maintainer scripts run as root and the database is shared by other users"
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
# The program uses the toolkit's private interface, so it runs only on the
# toolkit it was built with: dpkg-shlibdeps pins it, in the release's name.
qt_version=$(pkg-config --modversion Qt6Core)
[ -n "$qt_version" ] || fail "cannot tell the Qt version the package was built with"
grep -qE "(^|, )qt6-base(-private)?-abi \(= $qt_version\)" <<<"$depends" \
    || fail "the package does not pin the toolkit it was built with (qt6-base-abi or qt6-base-private-abi (= $qt_version))"
[ "$(grep -oE 'qt6-base(-private)?-abi' <<<"$depends" | wc -l)" = 1 ] || fail "the toolkit is pinned more than once: $depends"
ok "depends on the libraries, the SQLite driver and the font, and on Qt $qt_version exactly; program and launcher in place"

# Qt's Wayland platform plugin is not a link either: without it a Wayland
# session runs the program through XWayland, with it natively.
recommends=$(dpkg-deb -f "$deb" Recommends)
log "Recommends: $recommends"
grep -qE "(^|, )qt6-wayland( |,|$)" <<<"$recommends" || fail "the package does not recommend qt6-wayland"
ok "recommends qt6-wayland"

# Hardening: each program is position independent, with the stack
# protector, fortified functions, read-only relocations and immediate
# binding; control-flow protection where the release's flags ask for it
# (Debian 13's do, Debian 12's do not): see below. Branch protection (BTI/PAC) is an
# AArch64 feature: Debian 13's hardening-check asks it of every program, and
# only an AArch64 build can have it. lintian's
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
cxxflags=$(sed -n 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' "$work/build/CMakeCache.txt")
grep -q -- '-D_FORTIFY_SOURCE=2' <<<"$cxxflags" || fail "the package was not compiled with -D_FORTIFY_SOURCE=2"
# Control-flow protection: where the release's flags ask for it (Debian 13
# on amd64), every object of the programs carries its mark (IBT, SHSTK);
# the linked program cannot, since the C library's start files (Scrt1.o,
# crti.o, crtn.o) carry none and the linker keeps a mark only when every
# input has it; Debian's own programs (/bin/ls) show the same. So
# hardening-check is not asked for it, and the objects are checked here.
not_asked=(--nofortify --nocfprotection)
if grep -q -- '-fcf-protection' <<<"$cxxflags"; then
    objects=$(find "$work/build/src" "$work/build/tools" -name '*.o')
    [ -n "$objects" ] || fail "no object files in $work/build"
    unmarked=$(for o in $objects; do [[ $(readelf -n "$o") == *'x86 feature: IBT, SHSTK'* ]] || echo "$o"; done)
    [ -z "$unmarked" ] || fail "compiled without control-flow protection: $unmarked"
    ok "every object of the programs carries control-flow protection (IBT, SHSTK)"
fi
# Read whole, then searched: grep -q leaving early would cut the help off.
checks=$(hardening-check --help 2>&1)
if [ "$(dpkg --print-architecture)" != arm64 ] && grep -q -- --nobranchprotection <<<"$checks"; then
    not_asked+=(--nobranchprotection)
fi
log "hardening-check ${not_asked[*]}"
grep -q '__memcpy_chk' <<<"$(objdump -T "$unpacked/usr/lib/groups/groups")" \
    || fail "the program calls no fortified memcpy: built without _FORTIFY_SOURCE?"
for binary in usr/lib/groups/groups usr/bin/groups-initdb; do
    report=$(hardening-check "${not_asked[@]}" "$unpacked/$binary") || fail "hardening-check fails on $binary: $report"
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

# --- installed for real: upgrade, members, a non-member, purge ------------------

# The package goes onto this machine with dpkg and is purged again at the
# end. It must not meet an installation of someone else's: a package this
# test did not install, or a database folder it did not make, stops it.
stamp=/var/tmp/groups-package-test.installed
dir=/var/lib/groups
db=$dir/Member.mdb
group=groups
if [ -e "$stamp" ]; then
    log "purging what an interrupted run of this test installed"
    dpkg --purge groups >/dev/null 2>&1
    rm -rf "$dir" && rm -f "$stamp"
fi
status=$(dpkg-query -W -f='${db:Status-Status}' groups 2>/dev/null || true)
if [ -n "$status" ] && [ "$status" != not-installed ]; then
    fail "the package groups is on this machine already; the test installs and purges its own: dpkg --purge groups first"
fi
[ ! -e "$dir" ] || fail "$dir exists and no package made it: the test installs the package, which would use it; move it away first"

e2e_cleanup_package() {
    if [ -e "$stamp" ]; then
        dpkg --purge groups >/dev/null 2>&1
        rm -rf "$dir" "$stamp"
    fi
}
groups_at_exit e2e_cleanup_package

# Release 0.1 as it was: this package under that version, with the
# maintainer script that made the folder and the file open to every user.
old_tree=$work/old
rm -rf "$old_tree" && cp -a "$unpacked" "$old_tree" || fail "cannot copy $unpacked"
sed -i -e 's/^Version: .*/Version: 0.1/' -e 's/, adduser//' "$old_tree/DEBIAN/control"
cat >"$old_tree/DEBIAN/postinst" <<'OLD'
#!/bin/sh
set -e
db='/var/lib/groups/Member.mdb'
dir='/var/lib/groups'
if [ "$1" = configure ]; then
    if [ ! -d "$dir" ]; then
        mkdir -p "$dir"
        chmod 0777 "$dir"
    fi
    if [ ! -e "$db" ] && [ ! -L "$db" ]; then
        '/usr/bin/groups-initdb' "$db"
        chmod 0666 "$db"
    fi
fi
exit 0
OLD
old_deb=$work/groups_0.1_old.deb
dpkg-deb --root-owner-group -b "$old_tree" "$old_deb" >/dev/null || fail "cannot build the 0.1 package"

dpkg_i() { # DEB: install it, its output in $dpkg_out
    touch "$stamp"
    dpkg_out=$(umask 077 && dpkg -i "$1" 2>&1) || fail "dpkg -i $(basename "$1") failed: $dpkg_out"
}
modes() { stat -c '%U:%G %a' "$@"; }
gid=$(getent group "$group" | cut -d: -f3)

member_a=64101
member_b=64102
as_member() { # UID COMMAND...: that user id in the group, as adduser USER groups makes it
    local id=$1
    shift
    HOME=$work setpriv --reuid="$id" --regid="$id" --groups="$gid" -- "$@"
}
as_nobody() { # COMMAND...
    HOME=$work setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
}
sql_member() { # UID QUERY
    as_member "$1" timeout 20 sqlite3 -batch "$db" "$2"
}

# 0.1 installed, then upgraded: the folder and the file it opened to all
# are closed to the group, with the rows kept.
dpkg_i "$old_deb"
[ "$(modes "$dir" "$db")" = $'root:root 777\nroot:root 666' ] || fail "0.1 left $(modes "$dir" "$db")"
HOME=$work setpriv --reuid=$member_a --regid=$member_a --clear-groups -- sqlite3 -batch "$db" \
    "insert into Groups (GroupName) values ('before the upgrade')" || fail "any user could not write 0.1's database"
dpkg_i "$deb"
gid=$(getent group "$group" | cut -d: -f3)
[ -n "$gid" ] || fail "the package made no group $group"
getent group "$group" | grep -q ':$' || fail "the new group $group has members: $(getent group "$group")"
[ "$(modes "$dir" "$db")" = $'root:groups 2770\nroot:groups 660' ] || fail "after the upgrade: $(modes "$dir" "$db")"
grep -qF "adduser USER $group" <<<"$dpkg_out" || fail "the upgrade did not say how users join: $dpkg_out"
[ "$(sqlite3 -batch "$db" 'select group_concat(GroupName) from Groups')" = "before the upgrade" ] \
    || fail "the upgrade lost the rows"
ok "the upgrade from 0.1 closes the folder (root:groups 2770) and the file (0660), keeps the rows, says: adduser USER $group"

# Two members write and see each other's rows; a user outside the group
# can neither read the file nor make anything beside it.
sql_member $member_a "insert into Groups (GroupName) values ('from a')" || fail "member $member_a cannot add a row"
sql_member $member_b "insert into Groups (GroupName) values ('from b')" || fail "member $member_b cannot add a row"
[ "$(sql_member $member_a 'select group_concat(GroupName) from Groups')" = "before the upgrade,from a,from b" ] \
    || fail "member $member_a does not see every row"
if out=$(as_nobody timeout 20 sqlite3 -batch "$db" 'select count(*) from Groups' 2>&1); then
    fail "nobody read the database: $out"
fi
if as_nobody timeout 20 sqlite3 -batch "$db" "insert into Groups (GroupName) values ('nobody')" 2>/dev/null; then
    fail "nobody wrote the database"
fi
as_nobody touch "$dir/planted" 2>/dev/null && fail "nobody made a file in $dir"
as_nobody cat "$db" >/dev/null 2>&1 && fail "nobody read the file's bytes"
[ "$(sql_member $member_a 'select count(*) from Groups')" = 3 ] || fail "the rows changed after nobody's tries"
ok "members $member_a and $member_b write and see each other's rows; nobody can neither read nor write nor plant a file"

# A member's program killed inside its transaction leaves its journal, in
# the group with the file's mode; the next member to write rolls it back
# and removes it, which the folder (not sticky) allows.
log "member $member_a dies inside a transaction"
fifo=$work/fifo
rm -f "$fifo" && mkfifo "$fifo" && chmod 0666 "$fifo"
HOME=$work setpriv --reuid=$member_a --regid=$member_a --groups="$gid" -- sqlite3 -batch "$db" <"$fifo" >/dev/null 2>&1 &
writer=$!
exec 3>"$fifo"
echo "begin; insert into Groups (GroupName) values ('never committed');" >&3
wait_for 10 test -s "$db-journal" || fail "the writer made no journal"
kill -9 "$writer"
wait "$writer" 2>/dev/null
exec 3>&-
[ "$(stat -c '%u:%G %a' "$db-journal")" = "$member_a:groups 660" ] \
    || fail "the journal left behind is $(stat -c '%u:%G %a' "$db-journal"), expected $member_a:groups 660"
sql_member $member_b "insert into Groups (GroupName) values ('after a')" \
    || fail "member $member_b cannot write after member $member_a's program died"
[ ! -e "$db-journal" ] || fail "member $member_b's commit left member $member_a's journal in place"
[ "$(sql_member $member_a 'select group_concat(GroupName) from Groups')" = "before the upgrade,from a,from b,after a" ] \
    || fail "after the dead writer the rows are '$(sql_member $member_a 'select group_concat(GroupName) from Groups')'"
ok "member $member_b writes after member $member_a died mid-transaction, and removes the journal left behind"

# The installed program, started as a member from the menu entry's command,
# shows its window with the rows and stores an Add.
e2e_start
home=$work/home && rm -rf "$home" && mkdir -p "$home" && chown $member_a "$home"
start_program setpriv --reuid=$member_a --regid=$member_a --groups="$gid" -- \
    env -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS HOME="$home" /usr/bin/groups-app
main=$(wait_window '^数据库示例$' 20 "the installed program's main window") || exit 1
sleep 0.5
[ -z "$(windows_named '^groups$')" ] || fail "an error box shows to a member"
activate "$main"
type_name "Installed for a member"
keys alt+a
wait_sql "select count(*) from Groups where GroupName='Installed for a member'" 1 10 "Add (Alt+A) by member $member_a"
shot package-installed.png
close_main
ok "the installed program shows its window to a member and stores an Add"

# The translations the package carries: the programs' own words in Chinese
# where the user's language is Chinese, in English in the C locale, and the
# Chinese manual page.
usage=$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=zh_CN.UTF-8 /usr/bin/groups-initdb --help) ||
    fail "groups-initdb --help failed in zh_CN.UTF-8"
grep -q '^用法：groups-initdb' <<<"$usage" || fail "the installed groups-initdb does not speak Chinese: $usage"
usage=$(env -u LANGUAGE -u LC_MESSAGES LC_ALL=C LANG=zh_CN.UTF-8 /usr/bin/groups-initdb --help) ||
    fail "groups-initdb --help failed in the C locale"
grep -q '^usage: groups-initdb' <<<"$usage" || fail "the installed groups-initdb does not speak English in C: $usage"
page=/usr/share/man/zh_CN/man1/groups-initdb.1.gz
[ -f "$page" ] || fail "no Chinese manual page $page"
man_text=$(man -l "$page" 2>/dev/null)
grep -q '^名称' <<<"$man_text" || fail "$page has no 名称 (NAME) section"
ok "the installed groups-initdb speaks Chinese in zh_CN.UTF-8 and English in C; the Chinese manual page is there"

# Configuring again keeps the database and an administrator's folder mode;
# removing keeps the database; purging removes it and its folder.
inode=$(stat -c %i "$db")
chmod 2750 "$dir"
dpkg_i "$deb"
[ "$(stat -c %i "$db")" = "$inode" ] && [ "$(sqlite3 -batch "$db" 'select count(*) from Groups')" = 5 ] \
    || fail "installing again replaced the database"
[ "$(stat -c %a "$dir")" = 2750 ] || fail "installing again changed the folder's mode to $(stat -c %a "$dir")"
dpkg -r groups >/dev/null 2>&1 || fail "dpkg -r groups failed"
[ "$(sqlite3 -batch "$db" 'select count(*) from Groups')" = 5 ] || fail "removing the package lost the database"
touch "$db-journal"
dpkg --purge groups >/dev/null 2>&1 || fail "dpkg --purge groups failed"
[ ! -e "$dir" ] || fail "purging left $(ls -A "$dir")"
ok "installing again keeps the database and the folder's mode; remove keeps it; purge removes it, its journal and its folder"

# A fresh installation: the folder and file made for the group, whatever
# the umask, and the adduser line printed.
dpkg_i "$deb"
[ "$(modes "$dir" "$db")" = $'root:groups 2770\nroot:groups 660' ] || fail "a fresh installation made $(modes "$dir" "$db")"
[ "$(sqlite3 -batch "$db" 'select count(*) from Groups')" = 0 ] || fail "the new database is not an empty Groups table"
grep -qF "adduser USER $group" <<<"$dpkg_out" || fail "a fresh installation did not say how users join: $dpkg_out"
dpkg --purge groups >/dev/null 2>&1 || fail "dpkg --purge groups failed"

# A folder an administrator made before 0.1 went on stays as they made it
# through the upgrade, and so does the file 0.1 made in it.
mkdir -m 0775 "$dir" && chgrp staff "$dir"
dpkg_i "$old_deb"
dpkg_i "$deb"
[ "$(modes "$dir" "$db")" = $'root:staff 775\nroot:root 666' ] || fail "the upgrade changed an administrator's folder: $(modes "$dir" "$db")"
dpkg --purge groups >/dev/null 2>&1 || fail "dpkg --purge groups failed"
rm -rf "$dir" "$stamp"
ok "a fresh installation makes root:groups 2770 and 0660; an administrator's folder is left as it was through the upgrade"
log "all passed"
