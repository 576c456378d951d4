#!/usr/bin/env bash
# The package's edits of the ODBC ini files, on files of a temporary ODBCSYSINI folder: the
# driver's counted registration (register_driver, with the setup library's editor) where the
# section already stands between others, and the purge's cut of the data source (the one
# self-contained script, debian/cut-section, which debian/taiwan-address-entry.postrm holds), each leaving every
# other byte, comments and spacing included, as it was; then the maintainer scripts' whole
# round (install, reinstall, removal, purge) with the built registration tools and setup
# library, which must leave odbc.ini (unixodbc-common's conffile) as it was and give back
# odbcinst.ini byte for byte, whatever shape they had; and the upgrade from the previous
# version, which registered the data source in odbc.ini, whose section goes again exactly.
# Then the shapes that once lost bytes or hid a failure: a driver section of that name twice, a
# postinst killed between a count and its note, a read-only file; and the messages a user meets.
#   package_ini_sections.sh SOURCE_DIR REGISTER_DATA_SOURCE REGISTER_DRIVER SETUP_LIBRARY [PROGRAM]
set -euo pipefail
source_dir=$(realpath "${1:?usage: package_ini_sections.sh SOURCE_DIR REGISTER_DATA_SOURCE REGISTER_DRIVER SETUP_LIBRARY}")
register_tool=$(realpath "${2:?}")
driver_tool=$(realpath "${3:?}")
setup_library=$(realpath "${4:?}")
program=${5:+$(realpath "$5")}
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
for script in postinst prerm postrm; do
  sed -e '/^#PROJECT1_INI_SECTION#$/{r '"$source_dir/debian/ini-section" -e 'd}' "$source_dir/debian/taiwan-address-entry.$script" >"$tmp/$script"
done
grep -q 'flock' "$tmp/postrm" || fail "postrm does not hold the purge's script"
# The previous version's postinst, which registered the data source [6693ddfc] in odbc.ini and
# noted it as the package's (commit $previous_commit), filled in as dh_installdeb did.
previous_commit=d980417
git -C "$source_dir" show "$previous_commit:debian/ini-section" >"$tmp/previous-ini-section" &&
  git -C "$source_dir" show "$previous_commit:debian/taiwan-address-entry.postinst" |
  sed -e '/^#PROJECT1_INI_SECTION#$/{r '"$tmp/previous-ini-section" -e 'd}' >"$tmp/previous-postinst" ||
  fail "the previous version's postinst is not in the repository ($previous_commit)"

# register_driver on its own: a section it adds, and sections it finds (between a comment of the
# file's own and another driver), counted in place and given back byte for byte.
mkdir "$tmp/fresh"
[ "$(ODBCSYSINI=$tmp/fresh "$package/register_driver" install)" = added ] || fail "register_driver install on no file"
grep -qx "Setup=$package/libmdbsetup.so" "$tmp/fresh/odbcinst.ini" || fail "register_driver: no Setup beside it"
ours=$(cat "$tmp/fresh/odbcinst.ini")
head_part=$'# drivers\n[MDBTools]\nDriver = libmdbodbc.so\n\n'
tail_part=$'\n; the next one\n[Other]\nDriver=/x/libother.so\n'
bom=$'\xEF\xBB\xBF'
# name | the driver's section found in the file | what install prints | exit code
driver_cases=(
  "ours counted|$ours|found 1|0"
  "mdbtools' without a count, with local lines|[$driver]"$'\nDriver=libmdbodbc.so\n# by hand\nThreading=0'"|found -|0"
  "another vendor's|[$driver]"$'\nDescription=Vendor\nDriver=/opt/vendor/libodbcjt.so\nSetup=/opt/vendor/libodbcjtS.so'"||3"
)
for entry in "${driver_cases[@]}"; do
  name=${entry%%|*} rest=${entry#*|}
  found=${rest%%|*} rest=${rest#*|}
  printed=${rest%%|*} code=${rest#*|}
  for mark in "" "$bom"; do
    printf '%s%s%s\n%s' "$mark" "$head_part" "$found" "$tail_part" >"$tmp/odbcinst.ini"
    cp "$tmp/odbcinst.ini" "$tmp/odbcinst.ini.before"
    rc=0; out=$("$package/register_driver" install 2>"$tmp/driver.err") || rc=$?
    [ "$rc" = "$code" ] && [ "$out" = "$printed" ] || fail "$name${mark:+ after a byte-order mark}: install printed '$out', exit $rc"
    if [ "$code" = 3 ]; then
      cmp -s "$tmp/odbcinst.ini" "$tmp/odbcinst.ini.before" || fail "$name: another vendor's section was changed"
      grep -q 'another driver' "$tmp/driver.err" || fail "$name: no message: $(cat "$tmp/driver.err")"
      continue
    fi
    [ "$(head -c 3 "$tmp/odbcinst.ini")" = "$bom" ] || [ -z "$mark" ] || fail "$name: the byte-order mark went"
    grep -qx 'UsageCount=2' "$tmp/odbcinst.ini" || fail "$name: the registration is not counted in place"
    [ "$(grep -cF "[$driver]" "$tmp/odbcinst.ini")" = 1 ] || fail "$name: a second section"
    "$package/register_driver" remove found "${printed#found }" || fail "$name: remove failed"
    cmp "$tmp/odbcinst.ini" "$tmp/odbcinst.ini.before" || fail "$name${mark:+ after a byte-order mark}: not back byte for byte"
  done
done
printf '%s%s%s' "$bom" "$head_part" "$tail_part" >"$tmp/odbcinst.ini"
[ "$("$package/register_driver" install)" = added ] || fail "install after a byte-order mark did not add the section"
"$package/register_driver" remove added 1 || fail "remove added failed"
cmp "$tmp/odbcinst.ini" <(printf '%s%s%s' "$bom" "$head_part" "$tail_part") || fail "the added section did not go whole"

# The purge's cut: between comments, as the last section with the blank line after it, with the
# package's mark on its header and after a byte-order mark.
data_source=$'[6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\n; written by hand\nDatabase=/x/commondb1.mdb\n'
marked=$'[6693ddfc] ; taiwan-address-entry\nDriver=Microsoft Access Driver (*.mdb)\nDatabase=/x/commondb1.mdb\n'
cases=(
  $'; sources\n[accounting]\nDriver = Accounting\n\n'"$data_source"$'\n# the next one\n[b]\nDriver=B\n'
  $'[accounting]\nDriver=Accounting\n\n'"$data_source"$'\n'
  "$data_source"
  $'[a]\r\nDriver=A\r\n'"$marked"
  "$bom$marked"$'[b]\nDriver=B\n'
)
expected=(
  $'; sources\n[accounting]\nDriver = Accounting\n\n\n# the next one\n[b]\nDriver=B\n'
  $'[accounting]\nDriver=Accounting\n\n'
  ''
  $'[a]\r\nDriver=A\r\n'
  "$bom"$'[b]\nDriver=B\n'
)
for i in "${!cases[@]}"; do
  printf '%s' "${cases[i]}" >"$tmp/odbc.ini"
  perl "$source_dir/debian/ini-section" cut "$tmp/odbc.ini" 6693ddfc '' 0
  cmp "$tmp/odbc.ini" <(printf '%s' "${expected[i]}") || fail "case $i: the purge did not cut exactly the data source"
done
rm "$tmp/odbc.ini"
PROJECT1_STATE=$state sh "$tmp/postrm" purge
[ ! -e "$tmp/odbc.ini" ] || fail "the purge created an odbc.ini"

# The maintainer scripts as dpkg runs them: an installation run twice (dpkg --configure -a),
# a reinstallation (prerm upgrade, postinst configure) after the administrator's own lines in the
# driver's section, a failed upgrade unwound (postinst abort-upgrade), a removal and a purge.
log=$tmp/scripts.log
# Each run of a script is bounded on its own (a hung lock, an endless loop), the whole test not:
# a loaded machine makes each step slower, not the steps fewer.
maintainer() { PROJECT1_FOLDER=$package PROJECT1_STATE=$state PROJECT1_OLD_STATE=$old_state timeout 60 sh "$tmp/$1" "$2" >>"$log" 2>&1 ||
  { cat "$log" >&2; fail "$shape_name: $1 $2 failed"; }; }
old_state=$tmp/old-state
previous() { PROJECT1_FOLDER=$package PROJECT1_STATE=$state PROJECT1_OLD_STATE=$old_state timeout 60 sh "$tmp/previous-postinst" "$1" >>"$log" 2>&1 ||
  { cat "$log" >&2; fail "$shape_name: the previous version's postinst $1 failed"; }; }
count() { grep -c "^$1" "$2" || true; }
driver_header="[$driver]"
usage_count() { awk -v h="$driver_header" '{ sub(/\r$/, "") } $0 == h { on = 1; next } /^\[/ { on = 0 } on && /^UsageCount=/ { sub(/^UsageCount=/, ""); print }' "$1"; }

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

# The shapes a hand-written file takes, each given to both files at once; then the same files as
# symbolic links to another folder, and as mode 0640 root:adm.
shape_names=(absent empty unended blank-end comment-end entry-end crlf crlf-blank-end comment-only-unended byte-order-mark)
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
  "$bom"$'[Other]\nDriver=/x/libother.so\n'
)
variants=(plain)
[ "$(id -u)" -ne 0 ] || variants+=(symbolic-link 0640-root-adm)
# lay FILE VARIANT: the file as the variant has it (a link to a file in another folder, or a mode).
lay() {
  case $2 in
    symbolic-link) mkdir -p "$tmp/elsewhere"; mv "$1" "$tmp/elsewhere/"; ln -s "elsewhere/$(basename "$1")" "$1" ;;
    0640-root-adm) chown root:adm "$1"; chmod 0640 "$1" ;;
  esac
}
expect_variant() {
  case $2 in
    symbolic-link) [ -L "$1" ] || fail "$shape_name: $(basename "$1") is no longer a symbolic link after the $3" ;;
    0640-root-adm) [ "$(stat -c '%a %U:%G' "$1")" = '640 root:adm' ] || fail "$shape_name: $(basename "$1") is $(stat -c '%a %U:%G' "$1") after the $3" ;;
  esac
}
rounds=0
for variant in "${variants[@]}"; do
  for i in "${!shapes[@]}"; do
    shape=${shapes[i]}
    [ "$variant" = plain ] || [ "$shape" != absent ] || continue
    shape_name="${shape_names[i]} ($variant)"
    rm -rf "$state" "$tmp/elsewhere" "$tmp/odbcinst.ini" "$tmp/odbc.ini"
    for file in odbcinst.ini odbc.ini; do seed "$tmp/$file" "$shape"; [ "$shape" = absent ] || lay "$tmp/$file" "$variant"; done
    maintainer postinst configure
    maintainer postinst configure
    grep -qx "Setup=$package/libmdbsetup.so" "$tmp/odbcinst.ini" || fail "$shape_name: the driver is not registered"
    [ "$(usage_count "$tmp/odbcinst.ini")" = 1 ] || fail "$shape_name: configured twice, the driver counts $(usage_count "$tmp/odbcinst.ini")"
    expect_back "$tmp/odbc.ini" "$shape" installation
    # The administrator's own lines in the driver's section stay through a reinstallation.
    sed -i "s|^Setup=$package/libmdbsetup.so\$|&\n# the administrator's\nThreading=0|" "$(readlink -f "$tmp/odbcinst.ini")"
    maintainer prerm upgrade
    maintainer postinst configure
    grep -qx 'Threading=0' "$tmp/odbcinst.ini" && grep -qx "# the administrator's" "$tmp/odbcinst.ini" ||
      fail "$shape_name: the reinstallation lost the administrator's lines in the driver's section"
    # A failed upgrade: the old version's postinst abort-upgrade finds its registration whole.
    maintainer prerm upgrade
    maintainer postinst abort-upgrade
    [ "$(usage_count "$tmp/odbcinst.ini")" = 1 ] || fail "$shape_name: after abort-upgrade the driver counts $(usage_count "$tmp/odbcinst.ini")"
    expect_back "$tmp/odbc.ini" "$shape" abort-upgrade
    maintainer prerm remove
    expect_back "$tmp/odbcinst.ini" "$shape" removal
    expect_variant "$tmp/odbcinst.ini" "$variant" removal
    expect_back "$tmp/odbc.ini" "$shape" removal
    maintainer postrm remove
    maintainer postrm purge
    expect_back "$tmp/odbc.ini" "$shape" purge
    [ "$shape" = absent ] || expect_variant "$tmp/odbc.ini" "$variant" purge
    [ ! -e "$state" ] || fail "$shape_name: the purge left the state folder"
    # The upgrade from the previous version, which added the data source: the new postinst cuts
    # it out again, and odbc.ini is as it was before that version came.
    rm -rf "$state"
    previous configure
    grep -qx "Database=$package/commondb1.mdb" "$tmp/odbc.ini" || fail "$shape_name: the previous version registered no data source"
    [ -e "$state/odbc.ini.owned" ] || fail "$shape_name: the previous version noted no data source"
    maintainer prerm upgrade
    maintainer postinst configure
    expect_back "$tmp/odbc.ini" "$shape" "upgrade from the previous version"
    [ "$shape" = absent ] || expect_variant "$tmp/odbc.ini" "$variant" "upgrade from the previous version"
    [ "$(usage_count "$tmp/odbcinst.ini")" = 1 ] || fail "$shape_name: after the upgrade the driver counts $(usage_count "$tmp/odbcinst.ini")"
    maintainer postinst configure
    expect_back "$tmp/odbc.ini" "$shape" "second configure after the upgrade"
    maintainer prerm remove
    maintainer postrm purge
    expect_back "$tmp/odbcinst.ini" "$shape" "purge after the upgrade"
    expect_back "$tmp/odbc.ini" "$shape" "purge after the upgrade"
    [ ! -e "$state" ] || fail "$shape_name: the purge after the upgrade left the state folder"
    rounds=$((rounds + 1))
  done
done

# Sections of those names that someone else wrote, and the postinst that fails halfway.
# own_case NAME ODBCINST.INI ODBC.INI MESSAGE: the scripts' whole round leaves both files as
# they were, and the postinst says MESSAGE.
own_case() {
  shape_name=$1
  rm -rf "$state"
  printf '%s' "$2" >"$tmp/odbcinst.ini"
  printf '%s' "$3" >"$tmp/odbc.ini"
  : >"$log"
  maintainer postinst configure
  [ -z "$4" ] || grep -q "$4" "$log" || fail "$shape_name: the postinst did not say '$4': $(cat "$log")"
  maintainer prerm remove
  expect_back "$tmp/odbcinst.ini" "$2" removal
  maintainer postrm purge
  expect_back "$tmp/odbc.ini" "$3" purge
}
others_data_source=$'[6693ddfc]\nDriver=Other\nDatabase=/srv/other.mdb\n'
own_case "another vendor's driver of that name" \
  "[$driver]"$'\nDescription=Vendor\nDriver=/opt/vendor/libodbcjt.so\nSetup=/opt/vendor/libodbcjtS.so\n' '' 'left as it is'
own_case "a data source of that name for another file" '' "$others_data_source" ''
# The data source an administrator registered for the package's own database (as the
# program's start as root or register_data_source writes it), with no note of the package's:
# it stays through an upgrade, the removal and the purge.
shape_name="the administrator's data source"
rm -rf "$state"
: >"$tmp/odbcinst.ini"
printf '[accounting]\nDriver=Accounting\n' >"$tmp/odbc.ini"
maintainer postinst configure
[ -s "$tmp/odbc.ini" ] && grep -q accounting "$tmp/odbc.ini" || fail "$shape_name: odbc.ini changed"
ODBCSYSINI=$tmp timeout 60 "$package/register_data_source" >>"$log" 2>&1 || fail "$shape_name: register_data_source failed: $(cat "$log")"
grep -qx "Database=$package/commondb1.mdb" "$tmp/odbc.ini" || fail "$shape_name: register_data_source registered nothing"
cp "$tmp/odbc.ini" "$tmp/odbc.ini.administrator"
maintainer prerm upgrade
maintainer postinst configure
maintainer prerm remove
maintainer postrm purge
cmp -s "$tmp/odbc.ini" "$tmp/odbc.ini.administrator" || fail "$shape_name: the package changed it: $(cat "$tmp/odbc.ini")"
# mdbtools' driver registered by hand under that name, without the package's Setup: counted and
# used as it is, the data source registered all the same.
own_case "mdbtools' driver of that name, by hand" "[$driver]"$'\nDriver=libmdbodbc.so\nThreading=0\n' '' ''
printf '[%s]\nDriver=libmdbodbc.so\n' "$driver" >"$tmp/odbcinst.ini"
rm -rf "$state"; : >"$tmp/odbc.ini"
maintainer postinst configure
grep -qx 'UsageCount=2' "$tmp/odbcinst.ini" && ! grep -q '^Setup=' "$tmp/odbcinst.ini" || fail "mdbtools' driver by hand: not counted as found"
[ ! -s "$tmp/odbc.ini" ] || fail "mdbtools' driver by hand: odbc.ini was written"
maintainer prerm remove; maintainer postrm purge
# odbc.ini a dangling link: left as it is, the driver registered (a failure after the driver's
# registration, and the run after it, are the read-only odbc.ini below).
shape_name="odbc.ini a dangling link"
rm -rf "$state" "$tmp/odbcinst.ini" "$tmp/odbc.ini"
ln -s "$tmp/nowhere/odbc.ini" "$tmp/odbc.ini"
maintainer postinst configure
[ -L "$tmp/odbc.ini" ] && [ ! -e "$tmp/odbc.ini" ] || fail "$shape_name: the link was changed"
rm "$tmp/odbc.ini"
maintainer postinst configure
[ "$(usage_count "$tmp/odbcinst.ini")" = 1 ] || fail "$shape_name: the driver counts $(usage_count "$tmp/odbcinst.ini")"
[ ! -e "$tmp/odbc.ini" ] || fail "$shape_name: an odbc.ini was created"
maintainer prerm remove; maintainer postrm purge
[ ! -e "$tmp/odbcinst.ini" ] && [ ! -e "$tmp/odbc.ini" ] || fail "$shape_name: the purge left files: $(ls "$tmp")"

# project1 1.0.0's data source, taken back by taiwan-address-entry's installation with the line
# ends 1.0.0 noted before it; its leftovers (state rc) purged after that (its postrm, from the
# repository) find nothing more to cut.
shape_name="the purge of project1 1.0.0 after the new package's installation"
old_postrm=$tmp/old-postrm
git -C "$source_dir" show 1adb9cd:debian/postrm | sed '/^#DEBHELPER#$/d' >"$old_postrm" ||
  fail "project1 1.0.0's postrm is not in the repository (1adb9cd)"
before=$'# sources\n[accounting]\nDriver=Accounting'
rm -rf "$state" "$old_state"; mkdir -p "$old_state"
printf '%s\n\n[6693ddfc]\nDriver=%s\nDBQ=/usr/lib/project1/commondb1.mdb\nDatabase=/usr/lib/project1/commondb1.mdb\nDescription=\nFIL=MS Access\nUID=\n' "$before" "$driver" >"$tmp/odbc.ini"
echo 2 >"$old_state/odbc.ini.separator"
: >"$tmp/odbcinst.ini"
maintainer postinst configure
[ ! -e "$old_state" ] || fail "$shape_name: the old notes were not taken over"
expect_back "$tmp/odbc.ini" "$before" installation
PROJECT1_STATE=$old_state sh "$old_postrm" purge >>"$log" 2>&1 || fail "$shape_name: the old postrm failed"
expect_back "$tmp/odbc.ini" "$before" "old purge"
maintainer prerm remove; maintainer postrm purge
expect_back "$tmp/odbc.ini" "$before" purge

# A driver section of that name twice (mdbtools' first, another vendor's after it, and the other
# way round): the second is someone else's and keeps every byte through the whole round.
acme="[$driver]"$'\nDriver=/opt/acme/lib/libacmeaccess.so\nUsageCount=2\n'
mdbtools_by_hand="[$driver]"$'\n; by hand\nDriver=libmdbodbc.so\nThreading=0\nFileUsage=1\n'
for twice in "$mdbtools_by_hand"$'\n'"$acme" "$acme"$'\n'"$mdbtools_by_hand"; do
  shape_name="the driver's section twice, $(head -c 60 <<<"${twice#*$'\n'}" | head -n1)"
  rm -rf "$state"
  printf '%s' "$twice" >"$tmp/odbcinst.ini"
  : >"$tmp/odbc.ini"
  maintainer postinst configure
  grep -qF "$acme" "$tmp/odbcinst.ini" || fail "$shape_name: the install changed another vendor's section: $(cat "$tmp/odbcinst.ini")"
  maintainer prerm remove
  expect_back "$tmp/odbcinst.ini" "$twice" removal
  maintainer postrm purge
  expect_back "$tmp/odbc.ini" '' purge
done

# A postinst killed (SIGKILL, its whole process group) right after a tool changed a file and
# before the script noted it, then run again as dpkg --configure -a does: each count once, and
# removal and purge give both files back. The killer's folder runs the real tools.
killer=$tmp/killer
mkdir -p "$killer"
ln -sf "$package/commondb1.mdb" "$killer/commondb1.mdb"
for tool in register_driver register_data_source; do
  printf '#!/bin/sh\nrc=0\n"%s/%s" "$@" || rc=$?\n[ "%s" != "$KILL_AFTER" ] || kill -KILL 0\nexit $rc\n' \
    "$package" "$tool" "$tool" >"$killer/$tool"
  chmod +x "$killer/$tool"
done
# name | odbcinst.ini before | the tool killed after | UsageCount after the second run | the
# postinst killed (the previous version's, which added the data source, or this one)
kill_cases=(
  "a hand-written mdbtools section, killed after its count|$mdbtools_by_hand|register_driver|2|postinst"
  "no driver section, killed after the one added|"$'[Other]\nDriver=/x/libother.so\n'"|register_driver|1|postinst"
  "the previous version killed after the data source was added|$mdbtools_by_hand|register_data_source|2|previous-postinst"
)
for entry in "${kill_cases[@]}"; do
  IFS='|' read -r -d '' shape_name before tool expected killed <<<"$entry" || true
  killed=${killed%$'\n'}
  rm -rf "$state"
  printf '%s' "$before" >"$tmp/odbcinst.ini"
  printf '# sources\n[accounting]\nDriver=Accounting\n' >"$tmp/odbc.ini"
  odbc_before=$(cat "$tmp/odbc.ini")
  rc=0
  KILL_AFTER=$tool PROJECT1_FOLDER=$killer PROJECT1_STATE=$state timeout 60 setsid -w sh "$tmp/$killed" configure >>"$log" 2>&1 || rc=$?
  [ "$rc" -ne 0 ] || fail "$shape_name: the killed postinst exited 0"
  [ "$tool" != register_data_source ] || [ "$(count '\[6693ddfc\]' "$tmp/odbc.ini")" = 1 ] || fail "$shape_name: the kill came before the data source"
  maintainer postinst configure
  [ "$(usage_count "$tmp/odbcinst.ini")" = "$expected" ] || fail "$shape_name: the driver counts $(usage_count "$tmp/odbcinst.ini"), not $expected"
  expect_back "$tmp/odbc.ini" "$odbc_before"$'\n' "configure after the kill"
  maintainer prerm remove
  expect_back "$tmp/odbcinst.ini" "$before" removal
  maintainer postrm purge
  expect_back "$tmp/odbc.ini" "$odbc_before"$'\n' purge
done

# Killed after the count of a hand-written section, then removed without another configure
# (dpkg -r of a half-configured package): the removal takes the count back all the same.
shape_name="killed after the count, then removed"
rm -rf "$state"
printf '%s' "$mdbtools_by_hand" >"$tmp/odbcinst.ini"
: >"$tmp/odbc.ini"
KILL_AFTER=register_driver PROJECT1_FOLDER=$killer PROJECT1_STATE=$state timeout 60 setsid -w sh "$tmp/postinst" configure >>"$log" 2>&1 &&
  fail "$shape_name: the killed postinst exited 0"
[ "$(usage_count "$tmp/odbcinst.ini")" = 2 ] || fail "$shape_name: the killed run did not count (the kill came too early)"
maintainer prerm remove
expect_back "$tmp/odbcinst.ini" "$mdbtools_by_hand" removal
maintainer postrm purge

# A file that cannot be written (a read-only bind mount, as in a container): the postinst fails
# and notes nothing; once the file is writable again, the next run registers once and the round
# gives both files back.
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
  for read_only in odbcinst.ini odbc.ini; do
    for before in "$mdbtools_by_hand" $'[Other]\nDriver=/x/libother.so\n'; do
      shape_name="$read_only read-only, odbcinst.ini $(head -n1 <<<"$before")"
      rm -rf "$state"
      printf '%s' "$before" >"$tmp/odbcinst.ini"
      printf '[accounting]\nDriver=Accounting\n' >"$tmp/odbc.ini"
      odbc_before=$(cat "$tmp/odbc.ini")$'\n'
      # odbc.ini is written only where the previous version's data source is taken back.
      [ "$read_only" != odbc.ini ] || previous configure
      rc=0
      unshare --mount --propagation private sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' \
        read-only "$tmp/$read_only" env PROJECT1_FOLDER="$package" PROJECT1_STATE="$state" timeout 60 sh "$tmp/postinst" configure >"$tmp/ro.log" 2>&1 || rc=$?
      [ "$rc" -ne 0 ] || fail "$shape_name: the postinst exited 0: $(cat "$tmp/ro.log")"
      [ "$read_only" != odbcinst.ini ] || cmp -s "$tmp/odbcinst.ini" <(printf '%s' "$before") || fail "$shape_name: odbcinst.ini changed"
      [ "$read_only" != odbc.ini ] || [ -e "$state/odbc.ini.owned" ] || fail "$shape_name: the note of the data source went with the failed run"
      [ ! -s "$state/odbcinst.ini.registration" ] || [ "$read_only" = odbc.ini ] || fail "$shape_name: a registration was noted"
      maintainer postinst configure
      [ "$(usage_count "$tmp/odbcinst.ini")" = "$(case $before in *Threading*) echo 2 ;; *) echo 1 ;; esac)" ] ||
        fail "$shape_name: after the run that failed, the driver counts $(usage_count "$tmp/odbcinst.ini")"
      expect_back "$tmp/odbc.ini" "$odbc_before" "configure after the failed run"
      maintainer prerm remove
      expect_back "$tmp/odbcinst.ini" "$before" removal
      maintainer postrm purge
      expect_back "$tmp/odbc.ini" "$odbc_before" purge
    done
  done
  read_only_cases=4
else
  echo "[package-ini] the read-only cases need root and mount namespaces: left out" >&2
  read_only_cases=0
fi

# The messages a user or an administrator meets: what stands in the way, named with its file and
# what to do. name | odbcinst.ini | odbc.ini mode | command | exit code | what the message says
vendor="[$driver]"$'\nDriver=/opt/vendor/libodbcjt.so\nSetup=/opt/vendor/libodbcjtS.so\n'
ours_registered=$(ODBCSYSINI=$tmp/fresh cat "$tmp/fresh/odbcinst.ini")
message_cases=(
  "no odbcinst.ini (unixODBC then makes an empty one)|absent|644|register_data_source|1|odbcinst.ini holds no driver \[$driver\]: register it"
  "an empty odbcinst.ini|''|644|register_data_source|1|odbcinst.ini holds no driver \[$driver\]: register it"
  "another vendor's driver, data source|$vendor|644|register_data_source|1|serves another driver (Driver=/opt/vendor/libodbcjt.so), which stands in the way of mdbtools' Access driver: rename or remove that section"
  "another vendor's driver, driver|$vendor|644|register_driver install|3|stands in the way of mdbtools' Access driver: rename or remove it"
  "a byte-order mark in odbcinst.ini|$bom$ours_registered|644|register_data_source|0|odbcinst.ini begins with a UTF-8 byte-order mark, and unixODBC reads no driver"
  "odbc.ini others cannot read, postinst|$ours_registered|640|postinst|0|odbc.ini is mode 640 (root:root), which other users cannot read"
)
[ "$(id -u)" -ne 0 ] || message_cases+=(
  "odbc.ini unreadable to an ordinary user|$ours_registered|600|unprivileged register_data_source|1|was not registered: the ODBC configuration file $tmp/odbc.ini cannot be read: Permission denied")
chmod 755 "$tmp"
for entry in "${message_cases[@]}"; do
  IFS='|' read -r -d '' shape_name drivers_text mode command code said <<<"$entry" || true
  said=${said%$'\n'}
  rm -rf "$state"
  if [ "$drivers_text" = absent ]; then rm -f "$tmp/odbcinst.ini"; elif [ "$drivers_text" = "''" ]; then : >"$tmp/odbcinst.ini"; else printf '%s\n' "$drivers_text" >"$tmp/odbcinst.ini"; fi
  printf '[accounting]\nDriver=Accounting\n' >"$tmp/odbc.ini"
  chmod "$mode" "$tmp/odbc.ini"
  rc=0
  case $command in
    postinst) PROJECT1_FOLDER=$package PROJECT1_STATE=$state timeout 60 sh "$tmp/postinst" configure >"$tmp/said" 2>&1 || rc=$? ;;
    unprivileged\ *) timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$package/${command#unprivileged }" >"$tmp/said" 2>&1 || rc=$? ;;
    *) timeout 60 $package/$command >"$tmp/said" 2>&1 || rc=$? ;;
  esac
  [ "$rc" = "$code" ] || fail "$shape_name: $command exited $rc, not $code: $(cat "$tmp/said")"
  grep -qF "$(sed 's/\\\[/[/g;s/\\\]/]/g' <<<"$said")" "$tmp/said" || fail "$shape_name: $command did not say '$said': $(cat "$tmp/said")"
  chmod 644 "$tmp/odbc.ini"
done
message_count=${#message_cases[@]}
if [ -n "$program" ]; then
  # name | arguments | environment left out | exit code | what it says
  program_cases=(
    "--help|--help||0|Usage: taiwan-address-entry"
    "--version|--version||0|taiwan-address-entry $(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")"
    "no display|||1|the program needs a graphical session"
    "no display, an argument ignored|--other||1|the program needs a graphical session"
  )
  for entry in "${program_cases[@]}"; do
    IFS='|' read -r shape_name arguments _ code said <<<"$entry"
    rc=0
    timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" $arguments >"$tmp/said" 2>&1 || rc=$?
    [ "$rc" = "$code" ] || fail "the program, $shape_name: exit $rc, not $code: $(cat "$tmp/said")"
    grep -qF "$said" "$tmp/said" || fail "the program, $shape_name: it did not say '$said': $(cat "$tmp/said")"
  done
  message_count=$((message_count + ${#program_cases[@]}))
fi
echo "[package-ini] passed: a driver section twice (2), $((${#kill_cases[@]} + 1)) kills between a change and its note, $read_only_cases read-only files, $message_count messages"
echo "[package-ini] passed: the maintainer scripts on $rounds shapes of both files (each also upgraded from the previous version's data source), and 6 cases of sections others wrote or a failed run"
