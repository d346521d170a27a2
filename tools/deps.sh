#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need
# (mdbtools-dev: libmdb, which finds the rows of an Access file to convert),
# skipping the update when everything is there already.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(
    cmake g++ ninja-build pkg-config
    qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools qt6-qpa-plugins libgl-dev libx11-dev iproute2
    fonts-wqy-microhei
    xvfb xauth xdotool x11-utils x11-xkb-utils x11-xserver-utils openbox imagemagick xclip libxfixes-dev
    weston qt6-wayland dbus dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0 python3-pyatspi
    dpkg-dev lintian devscripts desktop-file-utils appstream librsvg2-bin man-db adduser
    mdbtools-dev
)
# Each engine's build, driver and test packages, from its table.
for engine in $(grep -v '^[[:space:]]*\(#\|$\)' src/store/engines/engines.txt); do
    # shellcheck disable=SC2207 # the values are lists of package names
    packages+=($(sed -n 's/^\(build-packages\|driver-package\|test-packages\)[[:space:]]*=//p' \
        "src/store/engines/$engine/engine.conf"))
done
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
