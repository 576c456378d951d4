#!/usr/bin/env bash
# piuparts' install-and-purge test of the Debian package, as Debian's QA runs it: in a clean
# Debian 12 chroot (the base tarball of scripts/package-chroot.sh), the package's dependencies
# installed, the package taiwan-address-entry and the transitional package project1 beside it
# installed, removed and purged; nothing may be left behind or changed but the one documented
# edit, the data source in /etc/odbc.ini (a conffile of unixodbc-common, see
# debian/taiwan-address-entry.README.Debian), which debsums reports and which is therefore only
# warned about. Needs root. Slow (minutes): not part of the test command.
#   package-piuparts.sh [DEB]   (default: builds build/package/taiwan-address-entry_*.deb with
#                                scripts/package.sh; project1_*_all.deb is taken from beside it)
# The log is kept as build/piuparts.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ "$(id -u)" -eq 0 ] || { echo "package-piuparts: needs root (chroot)" >&2; exit 1; }
"$root/scripts/install-deps.sh"

deb=${1:-}
[ -n "$deb" ] || deb=$("$root/scripts/package.sh" "$build/package")
deb=$(realpath "$deb")
transitional=$(ls "$(dirname "$deb")"/project1_*_all.deb)
base=$("$root/scripts/package-chroot.sh" --base)
mirror=$("$root/scripts/package-chroot.sh" --mirror)

echo "[package-piuparts] piuparts on $deb and $transitional (log: $build/piuparts.log)" >&2
rc=0
piuparts --basetgz="$base" --distribution=bookworm --mirror="$mirror main" \
  --no-upgrade-test --warn-on-debsums-errors "$deb" "$transitional" >"$build/piuparts.log" 2>&1 || rc=$?
grep -E '^[0-9:m. ]*(WARNING|ERROR|FAIL|PASS)' "$build/piuparts.log" | tail -n 20 >&2 || true
[ "$rc" -eq 0 ] || { echo "[package-piuparts] FAIL: piuparts exited with $rc, see $build/piuparts.log" >&2; exit "$rc"; }
echo "[package-piuparts] passed" >&2
