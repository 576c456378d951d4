#!/usr/bin/env bash
# piuparts' install-and-purge test of the Debian package: in a clean Debian 12 chroot (the base
# tarball of scripts/package-chroot.sh), the package's dependencies installed, the package
# taiwan-address-entry and the transitional package project1 beside it installed, removed and
# purged, as Debian's QA runs it: no warning flag, so nothing may be left behind, and debsums
# must find every conffile as shipped (the package changes none; /etc/odbc.ini, a conffile of
# unixodbc-common, stays as it is: see docs/packaging.md). Where debsums reports a file, the
# script names it. Needs root. Slow (minutes): not part of the test command.
#   package-piuparts.sh [--as-qa] [DEB]   (default: builds build/package/taiwan-address-entry_*.deb
#                                with scripts/package.sh; the data and transitional packages are
#                                taken from beside it; --as-qa, the same run, is kept for scripts
#                                that ask for it)
# The log is kept as build/piuparts.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ "$(id -u)" -eq 0 ] || { echo "package-piuparts: needs root (chroot)" >&2; exit 1; }
"$root/scripts/install-deps.sh"

[ "${1:-}" != --as-qa ] || shift
deb=${1:-}
[ -n "$deb" ] || deb=$("$root/scripts/package.sh" "$build/package")
deb=$(realpath "$deb")
transitional=$(ls "$(dirname "$deb")"/project1_*_all.deb)
data=$(ls "$(dirname "$deb")"/taiwan-address-entry-data_*_all.deb)
base=$("$root/scripts/package-chroot.sh" --base)
mirror=$("$root/scripts/package-chroot.sh" --mirror)

echo "[package-piuparts] piuparts on $deb, $data and $transitional (log: $build/piuparts.log)" >&2
rc=0
piuparts --basetgz="$base" --distribution=bookworm --mirror="$mirror main" \
  --no-upgrade-test "$deb" "$data" "$transitional" >"$build/piuparts.log" 2>&1 || rc=$?
grep -E '^[0-9:m. ]*(WARNING|ERROR|FAIL|PASS)' "$build/piuparts.log" | tail -n 20 >&2 || true
# What debsums reported: changed files, one a line.
reported=$(awk '/debsums reports modifications/ { on = 1; next } on && /^  \// { print $1; next } { on = 0 }' "$build/piuparts.log" |
  sort -u | tr '\n' ' ')
[ "$rc" -eq 0 ] || { echo "[package-piuparts] FAIL: piuparts exited with $rc${reported:+, debsums reported: $reported}; see $build/piuparts.log" >&2; exit "$rc"; }
echo "[package-piuparts] passed" >&2
