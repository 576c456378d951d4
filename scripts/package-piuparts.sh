#!/usr/bin/env bash
# piuparts' install-and-purge test of the Debian package: in a clean Debian 12 chroot (the base
# tarball of scripts/package-chroot.sh), the package's dependencies installed, the package
# taiwan-address-entry and the transitional package project1 beside it installed, removed and
# purged; nothing may be left behind or changed but the one documented edit, the data source in
# /etc/odbc.ini (a conffile of unixodbc-common, see docs/packaging.md), which debsums reports
# and which is therefore only warned about, so that the test runs to its end. With --as-qa it
# runs as Debian's QA runs it, without that warning flag: it then fails at the debsums check,
# and the script tells whether /etc/odbc.ini was the only file reported. Needs root. Slow
# (minutes): not part of the test command.
#   package-piuparts.sh [--as-qa] [DEB]   (default: builds build/package/taiwan-address-entry_*.deb
#                                with scripts/package.sh; the data and transitional packages are taken from beside it)
# The log is kept as build/piuparts.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ "$(id -u)" -eq 0 ] || { echo "package-piuparts: needs root (chroot)" >&2; exit 1; }
"$root/scripts/install-deps.sh"

as_qa=0
if [ "${1:-}" = --as-qa ]; then as_qa=1; shift; fi
deb=${1:-}
[ -n "$deb" ] || deb=$("$root/scripts/package.sh" "$build/package")
deb=$(realpath "$deb")
transitional=$(ls "$(dirname "$deb")"/project1_*_all.deb)
data=$(ls "$(dirname "$deb")"/taiwan-address-entry-data_*_all.deb)
base=$("$root/scripts/package-chroot.sh" --base)
mirror=$("$root/scripts/package-chroot.sh" --mirror)

echo "[package-piuparts] piuparts on $deb, $data and $transitional (log: $build/piuparts.log)" >&2
flags=(--warn-on-debsums-errors)
[ "$as_qa" -eq 0 ] || flags=()
rc=0
piuparts --basetgz="$base" --distribution=bookworm --mirror="$mirror main" \
  --no-upgrade-test "${flags[@]}" "$deb" "$data" "$transitional" >"$build/piuparts.log" 2>&1 || rc=$?
grep -E '^[0-9:m. ]*(WARNING|ERROR|FAIL|PASS)' "$build/piuparts.log" | tail -n 20 >&2 || true
# What debsums reported: changed files, one a line.
reported=$(awk '/debsums reports modifications/ { on = 1; next } on && /^  \// { print $1; next } { on = 0 }' "$build/piuparts.log" |
  sort -u | tr '\n' ' ')
if [ "$as_qa" -eq 1 ] && [ "$rc" -ne 0 ]; then
  if [ "$reported" = "/etc/odbc.ini " ]; then
    echo "[package-piuparts] as Debian's QA runs it: fails at debsums, on /etc/odbc.ini alone (the data source; see docs/packaging.md)" >&2
  else
    echo "[package-piuparts] as Debian's QA runs it: fails, debsums reported: ${reported:-nothing}; see $build/piuparts.log" >&2
  fi
  exit "$rc"
fi
[ "$rc" -eq 0 ] || { echo "[package-piuparts] FAIL: piuparts exited with $rc, see $build/piuparts.log" >&2; exit "$rc"; }
echo "[package-piuparts] passed" >&2
