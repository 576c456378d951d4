#!/usr/bin/env bash
# The Debian package on a clerk's machine: built from the tree and checked by lintian
# (scripts/package.sh), installed with apt-get into a private mount namespace whose /etc, /usr
# and /var are overlays of this machine's (the machine itself stays as it was), started by an
# ordinary user in a real X session as the desktop entry starts it, then removed and purged.
# /etc/odbc.ini (unixodbc-common's conffile) must stay byte for byte throughout, and an ODBC
# odbcinst.ini with comments and other drivers must come back byte for byte; the user's window
# works without the system data source, and with the one an administrator then registers
# (which the package's purge leaves); and so after an upgrade from the old package name
# project1 1.0.0, whose data source the upgrade takes back, to taiwan-address-entry and the
# transitional project1, once both are purged.
# First, the package's files must be what `cmake --install` of the build folder lays out (the
# one layout of cmake/install.cmake), but for the package's own documents, and neither may hold
# the path of the source or build folder.
#   package_install.sh SOURCE_DIR OUTPUT_FOLDER BUILD_DIR
# Needs root (the mount namespace, apt-get); skips with exit code 77 without.
set -euo pipefail
E2E_NAME=package
driver='Microsoft Access Driver (*.mdb)'
folder=/usr/libexec/taiwan-address-entry
command=/usr/bin/taiwan-address-entry
data=/usr/share/taiwan-address-entry

log() { printf '[%s] %s\n' "$E2E_NAME" "$*"; }
fail() {
  log "FAIL: $*" >&2
  exit 1
}

# The machine's ODBC files as a clerk's machine may have them: comments, spacing of their own,
# mdbtools' own registration and another driver and data source; odbcinst.ini's last line
# without a line end, odbc.ini ending in an entry line.
seed_ini_files() {
  cat >/etc/odbcinst.ini <<'EOF'
# ODBC drivers of this machine
; kept by hand

[MDBTools]
Description=MDBTools Driver
Driver=libmdbodbc.so
Setup=libmdbodbc.so
FileUsage=1
UsageCount=1

# The accounting database
[Accounting Driver]
Driver = /opt/accounting/lib/libacctodbc.so   ; vendor's path
UsageCount=1
EOF
  truncate -s -1 /etc/odbcinst.ini
  cat >/etc/odbc.ini <<'EOF'
# Data sources of this machine
[accounting]
Driver = Accounting Driver   ; kept by hand
Database=/srv/accounting/books.db
EOF
  cp -p /etc/odbcinst.ini "$tmp/odbcinst.ini.before"
  cp -p /etc/odbc.ini "$tmp/odbc.ini.before"
}

# The reference database's package, built beside the program's.
data_deb() { ls "$(dirname "$1")"/taiwan-address-entry-data_*_all.deb; }

driver_entry() { odbcinst -q -d -n "$driver" | sed -n "s/^$1=//p"; }

expect_registered() {
  [ "$(driver_entry Setup)" = "$folder/libmdbsetup.so" ] || fail "$1: the driver's Setup is '$(driver_entry Setup)'"
  [ -e "$(driver_entry Driver)" ] || fail "$1: the driver's library '$(driver_entry Driver)' does not exist"
  [ "$(driver_entry UsageCount)" = 1 ] || fail "$1: the driver's usage count is '$(driver_entry UsageCount)'"
  # Only appended: the machine's own lines stay as they were.
  cmp -s -n "$(stat -c %s "$tmp/odbcinst.ini.before")" "$tmp/odbcinst.ini.before" /etc/odbcinst.ini ||
    fail "$1: the machine's lines of odbcinst.ini changed"
  cmp "$tmp/odbc.ini.before" /etc/odbc.ini || fail "$1: odbc.ini changed: $(cat /etc/odbc.ini)"
}

# Names, sizes and contents of everything the overlay of /etc holds: what was written there.
etc_writes() { (cd "$tmp/etc.upper" && find . -type f -exec sha256sum {} + | LC_ALL=C sort; find . | LC_ALL=C sort); }

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 "$@" >>"$tmp/apt.log" 2>&1 || { tail -n 30 "$tmp/apt.log" >&2; fail "apt-get $*"; }; }

# An ordinary user (made the first time), with a new empty home each session, starts the
# installed program; the window test runs from copies that user may read wherever the source
# tree stands. The second argument says whether /etc/odbc.ini lists the data source.
clerk_session() {
  local clerk_home=$tmp/clerk-home files=$tmp/clerk-files
  if ! id project1-clerk >/dev/null 2>&1; then
    useradd --no-create-home --home-dir "$clerk_home" --shell /bin/bash project1-clerk
    mkdir -m 700 "$files"
    cp "$source_dir"/tests/e2e/{lib.sh,a11y.py,package_clerk.sh} "$source_dir/tests/fixtures/sample-data/city.csv" "$files/"
  fi
  rm -rf "$clerk_home"
  mkdir -m 700 "$clerk_home"
  chown -R project1-clerk: "$clerk_home" "$files"
  etc_writes >"$tmp/etc-before-clerk"
  setpriv --reuid=project1-clerk --regid=project1-clerk --init-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C.UTF-8 TMPDIR="$files" CLERK_HOME="$clerk_home" CLERK_DATA_SOURCE="$2" \
    bash "$files/package_clerk.sh" "$folder/Project1" "$folder/libmdbsetup.so" "$files" ||
    fail "$1: the clerk's session failed"
  etc_writes | diff "$tmp/etc-before-clerk" - >&2 || fail "$1: the clerk's session wrote into /etc"
}

# The package under its old name, project1 1.0.0 (commit $old_commit), as far as its
# registrations go: its maintainer scripts and odbc-section as that commit has them, filled in
# as dh_installdeb did, and its files in its folder /usr/lib/project1, the program and tools
# taken from the new package (building the old tree as well would double the test's time).
old_commit=1adb9cd
make_old_package() {
  local new_deb=$1 tree=$tmp/old-package new=$tmp/old-package.new script
  dpkg-deb -x "$new_deb" "$new"
  dpkg-deb -x "$(data_deb "$new_deb")" "$new"
  mkdir -p "$tree/DEBIAN" "$tree/usr/lib/project1" "$tree/usr/bin" "$tree/usr/share/applications"
  cp "$new$folder"/{Project1,project1-reader,libmdbsetup.so,register_data_source} "$tree/usr/lib/project1/"
  cp "$new$data/commondb1.mdb" "$tree/usr/lib/project1/"
  cp "$new/usr/share/applications/project1.desktop" "$tree/usr/share/applications/"
  ln -s ../lib/project1/Project1 "$tree/usr/bin/project1"
  git -C "$source_dir" show "$old_commit:debian/odbc-section" >"$tree/usr/lib/project1/odbc-section" ||
    fail "the old package's debian/odbc-section is not in the repository ($old_commit)"
  chmod 755 "$tree/usr/lib/project1/odbc-section"
  for script in postinst prerm postrm; do
    git -C "$source_dir" show "$old_commit:debian/$script" |
      sed -e "s|#DEB_HOST_MULTIARCH#|$(dpkg-architecture -qDEB_HOST_MULTIARCH)|g" -e '/^#DEBHELPER#$/d' >"$tree/DEBIAN/$script"
    chmod 755 "$tree/DEBIAN/$script"
  done
  cat >"$tree/DEBIAN/control" <<EOF
Package: project1
Version: 1.0.0
Architecture: $(dpkg --print-architecture)
Maintainer: Project1 developers <project1@example.org>
Depends: qt6-qpa-plugins, odbcinst, odbc-mdbtools (>= 1.0), fonts-arphic-uming
Description: postal address entry for Taiwan
 The old package name's registrations, for the upgrade test.
EOF
  dpkg-deb --root-owner-group -b "$tree" "$tmp/project1_1.0.0.deb" >/dev/null
  rm -rf "$new"
}

# From the old package project1 1.0.0 to taiwan-address-entry and the transitional project1:
# the driver counted once, the clerk's program starting, and the purge of both giving back
# both ini files byte for byte with the state the old package's first registration noted.
upgrade_from_old_name() {
  local deb=$1 transitional
  transitional=$(ls "$(dirname "$deb")"/project1_*_all.deb)
  make_old_package "$deb"
  seed_ini_files
  apt_get install "$tmp/project1_1.0.0.deb"
  [ "$(driver_entry Setup)" = /usr/lib/project1/libmdbsetup.so ] || fail "the old package did not register its driver"
  [ -s /var/lib/project1/odbc.ini.separator ] || fail "the old package noted no line ends before its data source"
  : >"$tmp/apt.log"
  apt_get install "$deb" "$(data_deb "$deb")" "$transitional"
  log "upgraded to $(dpkg-query -W -f='${Package} ${Version} ' taiwan-address-entry project1)"
  ! grep -F 'could not be unregistered' "$tmp/apt.log" >&2 || fail "the upgrade unregistered the driver more than once"
  [ "$(dpkg-query -W -f='${Version}' project1)" = "$(dpkg-query -W -f='${Version}' taiwan-address-entry)" ] ||
    fail "project1 is not the transitional package of this version"
  [ ! -e /usr/lib/project1 ] || fail "the old package's folder /usr/lib/project1 is still there after the upgrade"
  expect_registered "after the upgrade from project1 1.0.0"
  [ "$(readlink -f $command)" = "$folder/Project1" ] || fail "after the upgrade, $command does not lead to $folder/Project1"
  [ ! -e /usr/bin/project1 ] || fail "after the upgrade, the old command /usr/bin/project1 is still there"
  clerk_session "after the upgrade" absent
  apt_get purge taiwan-address-entry taiwan-address-entry-data project1
  cmp "$tmp/odbc.ini.before" /etc/odbc.ini || fail "odbc.ini is not back as it was after the upgrade and the purge"
  cmp "$tmp/odbcinst.ini.before" /etc/odbcinst.ini || fail "odbcinst.ini is not back as it was after the upgrade and the purge"
  [ ! -e /var/lib/project1 ] && [ ! -e /var/lib/taiwan-address-entry ] || fail "the purge after the upgrade left a state folder"
  log "upgraded from project1 1.0.0, then purged: odbcinst.ini and odbc.ini are back byte for byte"
}

# Inside the mount namespace, as root: the whole life of the package, then the upgrade from the
# old package name.
inside() {
  local d deb=$1
  for d in etc usr var; do
    mkdir -p "$tmp/$d.upper" "$tmp/$d.work"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$tmp/$d.upper,workdir=$tmp/$d.work" "/$d" ||
      fail "cannot lay an overlay over /$d"
  done
  # The package may be installed on the machine itself (under either name): it goes first, in
  # here only, so that the test installs its own build afresh rather than finding it in place.
  local name
  for name in taiwan-address-entry project1; do
    if dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null | grep -qv '^not-installed$'; then
      log "the machine has $(dpkg-query -W -f='${Package} ${Version}' "$name"): purged in the throwaway root first"
      apt_get purge "$name"
    fi
  done
  seed_ini_files

  apt_get install "$deb" "$(data_deb "$deb")"
  log "installed $(dpkg-query -W -f='${Package} ${Version}' taiwan-address-entry)"
  expect_registered "after the installation"
  [ "$(readlink -f $command)" = "$folder/Project1" ] || fail "$command does not lead to $folder/Project1"
  [ "$(readlink -f "$folder/commondb1.mdb")" = $data/commondb1.mdb ] ||
    fail "$folder/commondb1.mdb does not lead to $data/commondb1.mdb"
  apt_get install --reinstall "$deb" "$(data_deb "$deb")"
  expect_registered "after a reinstallation"

  clerk_session "after the installation" absent

  apt_get remove taiwan-address-entry
  cmp "$tmp/odbcinst.ini.before" /etc/odbcinst.ini || fail "odbcinst.ini is not back as it was after the removal"
  cmp "$tmp/odbc.ini.before" /etc/odbc.ini || fail "odbc.ini changed with the removal"
  [ ! -e "$folder" ] || fail "$folder is still there after the removal"
  apt_get purge taiwan-address-entry taiwan-address-entry-data
  cmp "$tmp/odbc.ini.before" /etc/odbc.ini || fail "odbc.ini is not back as it was after the purge"
  cmp "$tmp/odbcinst.ini.before" /etc/odbcinst.ini || fail "odbcinst.ini changed with the purge"
  [ ! -e /var/lib/project1 ] && [ ! -e /var/lib/taiwan-address-entry ] || fail "the purge left its state folder"
  log "removed and purged: odbcinst.ini and odbc.ini are back byte for byte"

  # The administrator's one command (README.Debian): the system data source, for isql as for
  # the user's window; the package's removal and purge leave it.
  apt_get install "$deb" "$(data_deb "$deb")"
  "$folder/register_data_source" >>"$tmp/apt.log" 2>&1 || { tail -n 5 "$tmp/apt.log" >&2; fail "the administrator's register_data_source failed"; }
  grep -qx "Database=$folder/commondb1.mdb" /etc/odbc.ini || fail "register_data_source registered no data source: $(cat /etc/odbc.ini)"
  cmp -s -n "$(stat -c %s "$tmp/odbc.ini.before")" "$tmp/odbc.ini.before" /etc/odbc.ini ||
    fail "register_data_source changed the machine's lines of odbc.ini"
  cp -p /etc/odbc.ini "$tmp/odbc.ini.administrator"
  clerk_session "with the administrator's data source" listed
  apt_get install --reinstall "$deb" "$(data_deb "$deb")"
  apt_get purge taiwan-address-entry taiwan-address-entry-data
  cmp "$tmp/odbc.ini.administrator" /etc/odbc.ini || fail "the purge changed the administrator's data source"
  cmp "$tmp/odbcinst.ini.before" /etc/odbcinst.ini || fail "odbcinst.ini is not back as it was after the purge"
  log "the administrator's data source served isql and stays after the purge"

  upgrade_from_old_name "$deb"
}

# The files and links of an installed tree, one a line, relative to its root ("usr/bin/taiwan-address-entry
# -> ../libexec/taiwan-address-entry/Project1"); the package's as dpkg-deb -c lists them.
installed_files() {
  (cd "$1" && find . -mindepth 1 \( -type l -printf '%P -> %l\n' \) -o \( ! -type d -printf '%P\n' \)) | LC_ALL=C sort
}
# What only the package has: its documents (changelog, copyright, README.Debian); and its
# manual page is compressed by dh_compress.
package_files() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +\.\//, ""); print }' |
    grep -v -e '^usr/share/doc/taiwan-address-entry/' -e '^usr/share/doc/taiwan-address-entry-data/' | sed -E 's|^(usr/share/man/.*)\.gz$|\1|' | LC_ALL=C sort
}

# cmake --install of the build folder against the package: one file list, and no build path in
# either (the debug information of an unstripped binary included).
compare_layouts() {
  local deb=$1 installed=$tmp/cmake-install unpacked=$tmp/deb-tree found
  cmake --install "$build_dir" --prefix "$installed/usr" >"$tmp/cmake-install.log" 2>&1 ||
    { cat "$tmp/cmake-install.log" >&2; fail "cmake --install $build_dir failed"; }
  installed_files "$installed" >"$tmp/cmake-files"
  { package_files "$deb"; package_files "$(data_deb "$deb")"; } | LC_ALL=C sort >"$tmp/package-files"
  diff -u "$tmp/cmake-files" "$tmp/package-files" >&2 ||
    fail "cmake --install (-) and the package (+) install different files"
  [ -x "$installed/usr/bin/taiwan-address-entry" ] || fail "cmake --install: bin/taiwan-address-entry does not lead to the program"
  [ "$(readlink -f "$installed$folder/commondb1.mdb")" = "$installed$data/commondb1.mdb" ] ||
    fail "cmake --install: the program's folder has no link to the database"
  dpkg-deb -x "$deb" "$unpacked"
  dpkg-deb -x "$(data_deb "$deb")" "$unpacked"
  found=$(grep -rlaF -e "$source_dir" -e "$build_dir" "$installed" "$unpacked" || true)
  [ -z "$found" ] || fail "build paths ($source_dir, $build_dir) in installed files: $found"
  log "cmake --install and the package lay out the same $(wc -l <"$tmp/cmake-files") files, without a build path"
}

if [ "${1:-}" = --inside ]; then
  tmp=$3 source_dir=$4
  inside "$2"
  exit 0
fi
source_dir=$(realpath "${1:?usage: package_install.sh SOURCE_DIR OUTPUT_FOLDER BUILD_DIR}")
output=$(realpath -m "${2:?}")
build_dir=$(realpath "${3:?}")
[ "$(id -u)" -eq 0 ] || { log "skipped: needs root for its mount namespace and apt-get"; exit 77; }

deb=$("$source_dir/scripts/package.sh" "$output") || fail "scripts/package.sh failed"
log "built and checked by lintian: $deb"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/project1-package.XXXXXX")
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
compare_layouts "$deb"
# The namespace's mounts go with its last process; timeout ends all of them.
rc=0
timeout -k 5 1800 unshare --mount --propagation private bash "$0" --inside "$deb" "$tmp" "$source_dir" || rc=$?
[ "$rc" -ne 124 ] || log "FAIL: no result within the backstop of 1800s" >&2
[ "$rc" -eq 0 ] && log "passed"
exit "$rc"
