#!/usr/bin/env bash
# The package's edits of the ODBC ini files, on files of a temporary ODBCSYSINI folder: the
# driver's counted registration (register_driver, with the setup library's editor) where the
# section already stands between others, and the purge's cut of the data source (the one
# self-contained script, debian/cut-section, which debian/taiwan-address-entry.postrm holds), each leaving every
# other byte, comments and spacing included, as it was; then the maintainer scripts' whole
# round (install, reinstall, removal, purge) with the built registration tools and setup
# library, which must give back both files byte for byte, whatever shape they had.
#   package_ini_sections.sh SOURCE_DIR REGISTER_DATA_SOURCE REGISTER_DRIVER SETUP_LIBRARY
set -euo pipefail
source_dir=$(realpath "${1:?usage: package_ini_sections.sh SOURCE_DIR REGISTER_DATA_SOURCE REGISTER_DRIVER SETUP_LIBRARY}")
register_tool=$(realpath "${2:?}")
driver_tool=$(realpath "${3:?}")
setup_library=$(realpath "${4:?}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ODBCSYSINI=$tmp
driver='Microsoft Access Driver (*.mdb)'
fail() {
  echo "[package-ini] FAIL: $*" >&2
  exit 1
}

# The package's folder laid out in $tmp/package, and its maintainer scripts as dh_installdeb
# makes them: the purge's script copied into postrm.
package=$tmp/package
state=$tmp/state
mkdir -p "$package"
cp "$register_tool" "$driver_tool" "$setup_library" "$source_dir/data/commondb1.mdb" "$package/"
for script in postinst prerm; do cp "$source_dir/debian/taiwan-address-entry.$script" "$tmp/$script"; done
sed -e '/^#PROJECT1_CUT_SECTION#$/{r '"$source_dir/debian/cut-section" -e 'd}' "$source_dir/debian/taiwan-address-entry.postrm" >"$tmp/postrm"
grep -q 'flock' "$tmp/postrm" || fail "postrm does not hold the purge's script"

# The driver's section as register_driver writes it, with a count of $1, between a comment of
# the file's own and another driver.
mkdir "$tmp/fresh"
ODBCSYSINI=$tmp/fresh "$package/register_driver" install || fail "register_driver install failed on no file"
grep -qx "Setup=$package/libmdbsetup.so" "$tmp/fresh/odbcinst.ini" || fail "register_driver: no Setup beside it"
section() { sed "s/^UsageCount=1\$/UsageCount=$1/" "$tmp/fresh/odbcinst.ini"; }
head_part=$'# drivers\n[MDBTools]\nDriver = libmdbodbc.so\n\n'
tail_part=$'\n; the next one\n[Other]\nDriver=/x/libother.so\n'
{ printf '%s' "$head_part"; section 1; printf '%s' "$tail_part"; } >"$tmp/odbcinst.ini"
register() { "$package/register_driver" install || fail "register_driver install failed"; }
unregister() { "$package/register_driver" remove || fail "register_driver remove failed"; }

register
cmp "$tmp/odbcinst.ini" <({ printf '%s' "$head_part"; section 2; printf '%s' "$tail_part"; }) ||
  fail "a second registration is not counted in place"
unregister
cmp "$tmp/odbcinst.ini" <({ printf '%s' "$head_part"; section 1; printf '%s' "$tail_part"; }) ||
  fail "taking one registration back does not leave the first"
unregister
cmp "$tmp/odbcinst.ini" <(printf '%s%s' "$head_part" "$tail_part") || fail "the last registration's section stays"
unregister
cmp "$tmp/odbcinst.ini" <(printf '%s%s' "$head_part" "$tail_part") || fail "removing no registration changed the file"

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
  perl "$source_dir/debian/cut-section" "$tmp/odbc.ini" 6693ddfc '' 0
  cmp "$tmp/odbc.ini" <(printf '%s' "${expected[i]}") || fail "case $i: the purge did not cut exactly the data source"
done
rm "$tmp/odbc.ini"
PROJECT1_STATE=$state sh "$tmp/postrm" purge
[ ! -e "$tmp/odbc.ini" ] || fail "the purge created an odbc.ini"

# The maintainer scripts as dpkg runs them for an installation, a reinstallation (prerm upgrade,
# postinst configure), a removal and a purge.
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
