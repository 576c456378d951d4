#!/usr/bin/env bash
# The package's edits of the ODBC ini files, on files of a temporary ODBCSYSINI folder: the
# driver's counted registration (debian/odbc-section with odbcinst) where the section already
# stands between others, and the purge's cut of the data source (debian/postrm), each leaving
# every other byte, comments and spacing included, as it was; then the maintainer scripts'
# whole round (install, reinstall, removal, purge) with the built registration tool and setup
# library, which must give back both files byte for byte, whatever shape they had.
#   package_ini_sections.sh SOURCE_DIR REGISTER_DATA_SOURCE SETUP_LIBRARY
set -euo pipefail
source_dir=$(realpath "${1:?usage: package_ini_sections.sh SOURCE_DIR REGISTER_DATA_SOURCE SETUP_LIBRARY}")
register_tool=$(realpath "${2:?}")
setup_library=$(realpath "${3:?}")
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

# The maintainer scripts as dpkg runs them for an installation, a reinstallation (prerm upgrade,
# postinst configure), a removal and a purge, on the package's folder laid out in $tmp/package.
package=$tmp/package
state=$tmp/state
mkdir -p "$package"
cp "$register_tool" "$setup_library" "$source_dir/debian/odbc-section" "$source_dir/data/commondb1.mdb" "$package/"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for script in postinst prerm postrm; do
  sed "s/#DEB_HOST_MULTIARCH#/$multiarch/" "$source_dir/debian/$script" >"$tmp/$script"
done
maintainer() { PROJECT1_FOLDER=$package PROJECT1_STATE=$state sh "$tmp/$1" "$2" >>"$tmp/scripts.log" 2>&1 ||
  { cat "$tmp/scripts.log" >&2; fail "$shape_name: $1 $2 failed"; }; }

# seed FILE CONTENT: the file with these bytes; "absent": no file.
seed() { if [ "$2" = absent ]; then rm -f "$1"; else printf '%s' "$2" >"$1"; fi; }
# expect_back FILE CONTENT WHEN: the file has exactly its bytes of before again.
expect_back() {
  if [ "$2" = absent ]; then
    [ ! -e "$1" ] || fail "$shape_name: $(basename "$1") was created and stays after the $3"
  else
    cmp -s "$1" <(printf '%s' "$2") || fail "$shape_name: $(basename "$1") is not back byte for byte after the $3:
$(od -c "$1" | head -n 12)"
  fi
}

# The shapes a hand-written file takes: each is given to both files at once.
shape_names=(absent empty unended blank-end comment-end entry-end crlf crlf-blank-end comment-only-unended)
shapes=(
  absent
  ''
  $'# kept by hand\n[Other]\nDriver=/x/libother.so'
  $'[Other]\nDriver=/x/libother.so\n\n'
  $'[Other]\nDriver=/x/libother.so\n; the last line\n'
  $'; the first line\n[Other]\nDriver = /x/libother.so   ; vendor\'s path\n'
  $'; written on another system\r\n[Other]\r\nDriver=/x/libother.so\r\n'
  $'[Other]\r\nDriver=/x/libother.so\r\n\r\n'
  '; nothing here yet'
)
for i in "${!shapes[@]}"; do
  shape_name=${shape_names[i]}
  shape=${shapes[i]}
  rm -rf "$state"
  seed "$tmp/odbcinst.ini" "$shape"
  seed "$tmp/odbc.ini" "$shape"
  maintainer postinst configure
  grep -qx "Setup=$package/libmdbsetup.so" "$tmp/odbcinst.ini" || fail "$shape_name: the driver is not registered"
  grep -qx "Database=$package/commondb1.mdb" "$tmp/odbc.ini" || fail "$shape_name: the data source is not registered"
  maintainer prerm upgrade
  maintainer postinst configure
  [ "$(grep -c '^\[6693ddfc\]$' "$tmp/odbc.ini")" = 1 ] || fail "$shape_name: the reinstallation registered the data source twice"
  maintainer prerm remove
  expect_back "$tmp/odbcinst.ini" "$shape" removal
  grep -qx '\[6693ddfc\]' "$tmp/odbc.ini" || fail "$shape_name: the removal took the data source away"
  maintainer postrm remove
  maintainer postrm purge
  expect_back "$tmp/odbc.ini" "$shape" purge
  [ ! -e "$state" ] || fail "$shape_name: the purge left the state folder"
done
echo "[package-ini] passed, the maintainer scripts on ${#shapes[@]} shapes of both files"
