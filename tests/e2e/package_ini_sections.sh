#!/usr/bin/env bash
# The package's edits of the ODBC ini files, on files of a temporary ODBCSYSINI folder: the
# driver's counted registration (debian/odbc-section with odbcinst) where the section already
# stands between others, and the purge's cut of the data source (debian/postrm), each leaving
# every other byte, comments and spacing included, as it was.
#   package_ini_sections.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "${1:?usage: package_ini_sections.sh SOURCE_DIR}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ODBCSYSINI=$tmp
driver='Microsoft Access Driver (*.mdb)'
fail() {
  echo "[package-ini] FAIL: $*" >&2
  exit 1
}

# The driver's section between a comment of the file's own and another driver, counted once.
head_part=$'# drivers\n[MDBTools]\nDriver = libmdbodbc.so\n\n'
tail_part=$'\n; the next one\n[Other]\nDriver=/x/libother.so\n'
section() { printf '[%s]\nDriver=/x/libmdbodbc.so\nSetup=/x/libmdbsetup.so\nUsageCount=%s\n' "$driver" "$1"; }
{ printf '%s' "$head_part"; section 1; printf '%s' "$tail_part"; } >"$tmp/odbcinst.ini"
register() { printf '[%s]\nDriver=/x/libmdbodbc.so\nSetup=/x/libmdbsetup.so\n' "$driver" |
  "$source_dir/debian/odbc-section" "$tmp/odbcinst.ini" "$driver" -i -d -r; }
unregister() { "$source_dir/debian/odbc-section" "$tmp/odbcinst.ini" "$driver" -u -d -n "$driver"; }

register
cmp "$tmp/odbcinst.ini" <({ printf '%s' "$head_part"; section 2; printf '%s' "$tail_part"; }) ||
  fail "a second registration is not counted in place"
unregister
cmp "$tmp/odbcinst.ini" <({ printf '%s' "$head_part"; section 1; printf '%s' "$tail_part"; }) ||
  fail "taking one registration back does not leave the first"
unregister
cmp "$tmp/odbcinst.ini" <(printf '%s%s' "$head_part" "$tail_part") || fail "the last registration's section stays"

# The purge's cut: between comments, and as the last section with the blank line after it.
data_source=$'[6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\n; written by hand\nDatabase=/x/commondb1.mdb\n'
cases=(
  $'; sources\n[accounting]\nDriver = Accounting\n\n'"$data_source"$'\n# the next one\n[b]\nDriver=B\n'
  $'[accounting]\nDriver=Accounting\n\n'"$data_source"$'\n'
  "$data_source"
)
expected=(
  $'; sources\n[accounting]\nDriver = Accounting\n\n\n# the next one\n[b]\nDriver=B\n'
  $'[accounting]\nDriver=Accounting\n\n'
  ''
)
for i in "${!cases[@]}"; do
  printf '%s' "${cases[i]}" >"$tmp/odbc.ini"
  sh "$source_dir/debian/postrm" purge
  cmp "$tmp/odbc.ini" <(printf '%s' "${expected[i]}") || fail "case $i: the purge did not cut exactly the data source"
done
rm "$tmp/odbc.ini"
sh "$source_dir/debian/postrm" purge
[ ! -e "$tmp/odbc.ini" ] || fail "the purge created an odbc.ini"
echo "[package-ini] passed"
