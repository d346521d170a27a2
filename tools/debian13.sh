#!/usr/bin/env bash
# Runs the test command in a Debian 13 system of its own: a minimal
# debootstrap of trixie in a folder of this machine, entered with chroot in
# namespaces of its own (mounts and processes), so that nothing it starts
# outlives it and none of its mounts reach this machine. Run as root.
#
#   bash tools/debian13.sh [--fresh] [ARG...]
#
# The first run makes the system (~2 min) and installs what tools/deps.sh
# names there (~7 min); later runs reuse it, as they reuse the compiler
# cache kept inside it. The tree is copied in afresh each time (tracked and
# untracked files, not what .gitignore leaves out) and built in a build
# folder of its own. ARGs go to tools/test.sh (--quick, -R NAME, ...).
# --fresh throws the system away first. GROUPS_DEBIAN13_ROOT names the
# folder (default /var/cache/groups/debian13).
set -euo pipefail
cd "$(dirname "$0")/.."
root=${GROUPS_DEBIAN13_ROOT:-/var/cache/groups/debian13}
if [ "${1:-}" = --fresh ]; then
    shift
    fresh=1
fi
[ "$(id -u)" = 0 ] || { echo "debian13.sh: run as root" >&2; exit 1; }

log() { echo "debian13: $*"; }

# The registry this machine's apt uses, for Debian and for its security
# updates, so that the new system fetches from the same places.
apt_uris() {
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -n 's/^URIs:[[:space:]]*//p' | tr ' ' '\n'
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p'
    true
}
mirror=$(apt_uris | grep -v security | head -n 1 || true)
security=$(apt_uris | grep security | head -n 1 || true)
[ -n "$mirror" ] || { echo "debian13.sh: no Debian registry in this machine's apt sources" >&2; exit 1; }

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock -n 9 || { log "waiting for another run in $root"; flock 9; }

if [ -n "${fresh:-}" ] && [ -e "$root" ]; then
    log "removing $root"
    rm -rf --one-file-system "$root"
fi

if [ ! -e "$root/.groups-made" ]; then
    command -v debootstrap >/dev/null || {
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends debootstrap
    }
    rm -rf --one-file-system "$root"
    log "making a Debian 13 system in $root"
    start=$SECONDS
    debootstrap --variant=minbase trixie "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
        tail -n 20 "$root.debootstrap.log" >&2
        exit 1
    }
    {
        echo "deb $mirror trixie main"
        echo "deb $mirror trixie-updates main"
        [ -z "$security" ] || echo "deb $security trixie-security main"
    } >"$root/etc/apt/sources.list"
    # Packages do not start their services here (PostgreSQL's cluster):
    # the tests start every server they need themselves.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    touch "$root/.groups-made"
    log "made in $((SECONDS - start)) s"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The tree, afresh; the compiler cache (ccache) stays between runs.
rm -rf --one-file-system "$root/root/groups"
mkdir -p "$root/root/groups"
git ls-files -z --cached --others --exclude-standard |
    tar --null -T - -cf - | tar -C "$root/root/groups" -xf -

# Inside: fresh mounts of what a running system has, then the test command
# with the environment CI gives (no locale, no display).
inside=$(cat <<'EOF'
set -euo pipefail
root=$1; shift
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mount -t tmpfs -o mode=755 tmpfs "$root/run"
exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root CI="${CI:-}" CCACHE_DIR=/root/.ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache \
    bash -c '
        set -e
        cd /root/groups
        command -v ccache >/dev/null || {
            export DEBIAN_FRONTEND=noninteractive
            apt-get update -qq && apt-get install -y -qq --no-install-recommends ccache
        }
        . /etc/os-release; echo "debian13: in $PRETTY_NAME"
        exec bash tools/test.sh "$@"' test.sh "$@"
EOF
)
start=$SECONDS
status=0
unshare --mount --pid --fork --kill-child --propagation private bash -c "$inside" inside "$root" "$@" || status=$?
log "tests ended with status $status after $((SECONDS - start)) s"
exit "$status"
