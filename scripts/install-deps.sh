#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need. Runs apt-get only
# for what is missing, so a second run costs nothing.
set -euo pipefail

packages=(
  build-essential cmake pkgconf git
  qt6-base-dev qt6-base-dev-tools libqt6test6 libgl-dev libxcb1-dev
  unixodbc unixodbc-dev odbc-mdbtools mdbtools
  libsqlite3-dev sqlite3 libicu-dev libssl-dev
  libgtest-dev libbenchmark-dev
  jq stress-ng
  clang-tidy clang-format
  e2fsprogs mount
  debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream debootstrap piuparts
  fonts-arphic-uming
  xvfb xauth openbox xdotool xclip x11-utils wmctrl x11-xserver-utils
  libx11-dev libxtst-dev libxdamage-dev
  at-spi2-core dbus gir1.2-atspi-2.0 python3-gi
  fcitx5 fcitx5-chewing fcitx5-frontend-qt6 dbus-x11
  ibus ibus-chewing
  qt6-wayland sway wtype wl-clipboard
  orca speech-dispatcher
)
if [ "${1:-}" = "--list" ]; then printf '%s\n' "${packages[@]}"; exit 0; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
