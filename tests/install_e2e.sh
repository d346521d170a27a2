#!/usr/bin/env bash
# The installed program, end to end: installs the build into a fresh prefix
# with cmake --install, checks what lies where, makes the database with the
# installed groups-initdb, and starts the menu entry's command in a real X
# server: the window shows the rows, one Add is stored.
#
#   install_e2e.sh BUILD AREA APP_ID XPM
#
# BUILD is the build folder. Its install component install_e2e holds a build
# of the program whose database is AREA/Member.mdb; it goes in the place of
# the program after the normal installation, whose program opens the
# build's own database. APP_ID names the menu entry, icon and metainfo; XPM
# is the program's own icon. The prefix (install-prefix) and the screenshots
# install-window.png and install-after-add.png are left beside AREA.
set -uo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 BUILD AREA APP_ID XPM" >&2
    exit 2
fi
build=$(realpath "$1")
area=$2
app_id=$3
xpm=$(realpath "$4")
db=$area/Member.mdb
outdir=$(realpath "$(dirname "$area")")
prefix=$outdir/install-prefix

e2e_tag=install
# shellcheck source=e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh"

for tool in cmake identify compare rsvg-convert man; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (bash tools/deps.sh installs it)"
done
rm -f "$outdir"/install-*.png

# --- the installation ---------------------------------------------------------

rm -rf "$prefix" "$area"
timeout 60 cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install $build --prefix $prefix failed"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
program_dir=$(cached GROUPS_INSTALL_PROGRAMDIR)
program=$prefix/$program_dir/groups
build_db=$(cached GROUPS_DATABASE)
grep -qF -- "Data Source=$build_db;" "$program" && ! grep -qF -- "Data Source=$db;" "$program" \
    || fail "the normal installation did not install the build's own program (database $build_db)"
# cmake --install skips a file whose time stamp matches the one installed,
# and both programs may be linked in the same second: the first goes.
rm -f "$program"
timeout 60 cmake --install "$build" --prefix "$prefix" --component install_e2e >/dev/null \
    || fail "installing the test's build of the program failed"
ok "installed into $prefix"

# The system's own "groups" stays the one on PATH; the program is reached
# through a launcher of its own name that links to it.
[ ! -e "$prefix/bin/groups" ] || fail "bin/groups is installed: it would shadow the system's command"
[ -x "$program" ] && [ ! -L "$program" ] || fail "no program file at $program"
grep -qF -- "Data Source=$db;" "$program" || fail "$program is not the build that opens $db"
[ -x "$prefix/bin/groups-initdb" ] || fail "no bin/groups-initdb"

desktop=$prefix/share/applications/$app_id.desktop
[ -f "$desktop" ] || fail "no menu entry at $desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
command=$(entry Exec)
[[ $command =~ ^[a-z0-9-]+$ ]] || fail "the menu entry's Exec is '$command', expected a bare command name"
[ "$command" != groups ] || fail "the menu entry starts 'groups', the system's command"
launcher=$prefix/bin/$command
[ -L "$launcher" ] || fail "the menu entry's command $command is not a link in bin/"
[ "$(readlink -f "$launcher")" = "$(readlink -f "$program")" ] || fail "$launcher points to $(readlink -f "$launcher"), not to $program"
[ "$(entry Icon)" = "$app_id" ] || fail "the menu entry's icon is '$(entry Icon)', expected $app_id"
ok "bin/$command links to $program_dir/groups; no bin/groups"

# Icons: each PNG as large as its folder says, the 32-pixel one and the
# scalable one drawn at 32 pixels exactly the program's own.
icons=$prefix/share/icons/hicolor
for size in 16 22 24 32 48 64 128 256; do
    png=$icons/${size}x${size}/apps/$app_id.png
    [ -f "$png" ] || fail "no icon at $png"
    got=$(identify -format '%wx%h' "$png") || fail "cannot read $png"
    [ "$got" = "${size}x${size}" ] || fail "$png is $got"
done
differs=$(compare -metric AE "$xpm" "$icons/32x32/apps/$app_id.png" null: 2>&1)
[ "$differs" = 0 ] || fail "the 32x32 icon differs from the program's own in $differs pixels"
svg=$icons/scalable/apps/$app_id.svg
differs=$(rsvg-convert -w 32 -h 32 "$svg" | compare -metric AE "$xpm" - null: 2>&1)
[ "$differs" = 0 ] || fail "the scalable icon drawn at 32x32 differs from the program's own in $differs pixels"
ok "icons in 8 sizes and scalable, matching the program's own"

metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
    || fail "$metainfo does not launch $app_id.desktop"
for page in man1/"$command" man1/groups-initdb zh_CN/man1/groups-initdb; do
    man_file=$prefix/share/man/$page.1.gz
    [ -f "$man_file" ] || fail "no manual page $man_file"
    warnings=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$man_file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $man_file: $warnings"
    heading=NAME
    [[ $page = zh_CN/* ]] && heading=名称
    grep -q "^$heading" <<<"$(man -l "$man_file" 2>/dev/null)" || fail "$man_file has no $heading section"
done
# Each option that groups-initdb --help prints has its item under OPTIONS.
options=$(timeout 10 "$prefix/bin/groups-initdb" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || fail "groups-initdb --help names no option"
option_items=$(man -l "$prefix/share/man/man1/groups-initdb.1.gz" 2>/dev/null \
    | sed -n '/^OPTIONS/,/^[A-Z]/p' | sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g')
for option in $options; do
    grep -qE -- "^ +(-[a-z], )?$option( |$)" <<<"$option_items" \
        || fail "the manual page of groups-initdb has no item for $option, which --help prints"
done
ok "the manual page of groups-initdb describes $(echo $options)"
# The usage in the user's language, from the translations in the program;
# the Chinese manual page describes the same options.
usage=$(env -u LANGUAGE -u LC_MESSAGES LC_ALL= LANG=zh_CN.UTF-8 timeout 10 "$prefix/bin/groups-initdb" --help)
grep -q "^用法：groups-initdb" <<<"$usage" || fail "groups-initdb --help in zh_CN.UTF-8 is not in Chinese: $usage"
usage=$(env -u LANGUAGE -u LC_MESSAGES LC_ALL=C LANG=zh_CN.UTF-8 timeout 10 "$prefix/bin/groups-initdb" --help)
grep -q "^usage: groups-initdb" <<<"$usage" || fail "groups-initdb --help in the C locale is not in English: $usage"
option_items=$(man -l "$prefix/share/man/zh_CN/man1/groups-initdb.1.gz" 2>/dev/null | sed -n '/^选项/,/^[^ ]/p' |
    sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g')
for option in $options; do
    grep -qE -- "^ +(-[a-z], )?$option( |$)" <<<"$option_items" \
        || fail "the Chinese manual page of groups-initdb has no item for $option, which --help prints"
done
ok "groups-initdb speaks Chinese in zh_CN.UTF-8 and English in C; its Chinese manual page describes $(echo $options)"
[ -f "$prefix/share/doc/groups/copyright" ] || fail "no copyright file"
ok "metainfo, manual pages and copyright in place"

# --- the database, made by the installed groups-initdb -----------------------

mkdir -p "$area" || fail "cannot make $area"
timeout 30 "$prefix/bin/groups-initdb" --rows 3 "$db" >/dev/null || fail "the installed groups-initdb failed"
[ "$(sql 'select count(*) from Groups')" = 3 ] || fail "the installed groups-initdb did not make 3 rows"

# --- the menu entry's command in a real X server ------------------------------

e2e_start
start_program "$launcher"
main=$(wait_window '^数据库示例$' 20 "the main window") || exit 1
sleep 0.5
[ -z "$(windows_named '^groups$')" ] || fail "an error box shows although the database exists"
# The title still comes from the program's file name, and the window's class
# ties it to the menu entry.
icon_name=$(timeout 5 xprop -id "$main" WM_ICON_NAME | sed -n 's/^[^=]*= *"\(.*\)"$/\1/p')
[ "$icon_name" = groups ] || fail "the application title is '$icon_name', expected 'groups'"
# The instance is the program file's name too, not the link's.
wm_class=$(timeout 5 xprop -id "$main" WM_CLASS)
instance=$(sed -n 's/.*= "\(.*\)", ".*"$/\1/p' <<<"$wm_class")
class=$(sed -n 's/.*", "\(.*\)"$/\1/p' <<<"$wm_class")
[ "$class" = "$(entry StartupWMClass)" ] || fail "the window's class is '$class', the menu entry expects '$(entry StartupWMClass)'"
[ "$instance" = groups ] || fail "the window's instance is '$instance', expected 'groups' ($wm_class)"
# The toolkit names the window and then gives it its icon, both before it
# maps it; on a busy machine the name can be seen alone. So the icon is
# read once the window shows (mapped), when both are set, and read whole
# before it is searched (grep -q leaving early would cut xprop off).
wait_viewable "$main" 10 "the main window"
icon=$(timeout 10 xprop -id "$main" _NET_WM_ICON) || fail "cannot read the main window's icon property (xprop)"
grep -q 'Icon (32 x 32)' <<<"$icon" || fail "the main window carries no 32x32 icon"
ok "main window titled 'groups', instance '$instance' and class '$class', with its icon"
shot install-window.png

# The grid holds the rows read at the start: Delete takes the first one.
activate "$main"
keys alt+g alt+d
wait_sql "select group_concat(ID) from (select ID from Groups order by ID)" "2,3" 10 "Delete (Alt+D) of the first row shown"
name="Installed group"
type_name "$name"
keys alt+a
wait_sql "select count(*) from Groups where GroupName='$name'" 1 10 "Add (Alt+A) of \"$name\""
sleep 0.5
[ -z "$(windows_named '^groups$')" ] || fail "an error box shows after Add"
shot install-after-add.png
ok "the window showed the rows; Add stored \"$name\""

close_main
[ "$(sql 'pragma integrity_check')" = ok ] || fail "the database fails its integrity check"
log "all passed"
