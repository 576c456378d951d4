#!/usr/bin/env bash
# The README's test command and the package build on Debian 13 (trixie), each in a clean chroot
# made with debootstrap, then the package as a clerk's machine gets it:
#   1. a fresh trixie system runs ./scripts/test.sh (which installs what it needs with apt-get)
#      and ./scripts/package.sh (lintian included) on a copy of this tree;
#   2. a second fresh trixie system installs the package built there with apt-get, and an
#      ordinary user's X session opens the window with its lists; then, once the administrator
#      registered the data source (register_data_source), again, and reads it with isql
#      (tests/e2e/package_clerk.sh).
# Needs root (debootstrap, chroot, mounts) and a Debian mirror (DEBIAN_MIRROR, else the one this
# machine's apt uses). Slow (an hour and more: two builds and the whole test suite): not part
# of the test command.
#   trixie-chroot.sh [OUTPUT_FOLDER]   (default build/trixie; logs and packages there)
#   trixie-chroot.sh --base            prints the cached base tarball, making it when missing
#   trixie-chroot.sh --clerk DEB...    step 2 alone, with these packages (the program's and its data's)
# The base system is kept as build/chroot/trixie-base.tar.gz and the downloaded packages in
# build/chroot/trixie-archives, so a second run starts from those.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${CHROOT_CACHE:-${BUILD_DIR:-$root/build}/chroot}
suite=trixie
base=$cache/$suite-base.tar.gz
archives=$cache/$suite-archives

log() { printf '[trixie-chroot] %s\n' "$*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mounts)"
"$root/scripts/install-deps.sh"

mirror=$("$root/scripts/package-chroot.sh" --mirror)
security=${DEBIAN_SECURITY_MIRROR:-${mirror%/debian}/debian-security}

make_base() {
  [ ! -s "$base" ] || return 0
  local fresh
  fresh=$(mktemp -d "$cache/debootstrap.XXXXXX")
  log "debootstrap $suite from $mirror (once; cached as $base)"
  debootstrap --variant=minbase --include=ca-certificates --cache-dir="$archives" "$suite" "$fresh" "$mirror" \
    >"$cache/$suite-debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/$suite-debootstrap.log" >&2; rm -rf "$fresh"; fail "debootstrap failed, see $cache/$suite-debootstrap.log"; }
  printf 'deb %s %s main\ndeb %s %s-updates main\ndeb %s %s-security main\n' \
    "$mirror" "$suite" "$mirror" "$suite" "$security" "$suite" >"$fresh/etc/apt/sources.list"
  rm -f "$fresh"/var/cache/apt/archives/*.deb
  tar -C "$fresh" -czf "$base.new" . && mv "$base.new" "$base"
  rm -rf "$fresh"
}

mkdir -p "$archives/partial"
make_base
if [ "${1:-}" = --base ]; then
  echo "$base"
  exit 0
fi

clerk_only=()
if [ "${1:-}" = --clerk ]; then
  shift
  for deb in "$@"; do clerk_only+=("$(realpath "$deb")"); done
  [ ${#clerk_only[@]} -gt 0 ] || fail "--clerk needs the packages"
  set --
fi
output=$(realpath -m "${1:-${BUILD_DIR:-$root/build}/trixie${clerk_only:+-clerk}}")
rm -rf "$output"
mkdir -p "$output"
[ ${#clerk_only[@]} -eq 0 ] || cp "${clerk_only[@]}" "$output/"
work=$(mktemp -d "$cache/trixie-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# in_chroot FOLDER LOG SCRIPT: runs SCRIPT with bash as root in a fresh chroot unpacked into
# FOLDER, in a mount namespace of its own whose mounts go with it.
in_chroot() {
  local folder=$1 logfile=$2 script=$3
  mkdir -p "$folder"
  tar -C "$folder" -xzf "$base"
  # debootstrap's folder was made private; the chroot's root must be open to its users.
  chmod 755 "$folder"
  cp /etc/resolv.conf "$folder/etc/resolv.conf" 2>/dev/null || true
  unshare --mount --propagation private bash -euo pipefail -c '
    folder=$1 archives=$2 script=$3
    # The chroot'"'"'s root a mount point of its own, as a system'"'"'s root is: the package test'"'"'s
    # own mount namespace (unshare --propagation private) needs one.
    mount --bind "$folder" "$folder"
    mount -t proc proc "$folder/proc"
    mount -t sysfs sys "$folder/sys"
    mount --rbind /dev "$folder/dev"
    mount -t tmpfs tmpfs "$folder/dev/shm"
    mount -t tmpfs tmpfs "$folder/tmp"
    mount --bind "$archives" "$folder/var/cache/apt/archives"
    chroot "$folder" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c "$script"
  ' trixie-chroot "$folder" "$archives" "$script" >"$logfile" 2>&1
}

failures=()
# 1. The test command and the package build, on a copy of the tree with its history (the
#    package test reads the old package's scripts from it).
if [ ${#clerk_only[@]} -eq 0 ]; then
builder=$work/builder
mkdir -p "$builder/build/src"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude='*.configure.log' -cf - . | tar -C "$builder/build/src" -xf -
git clone -q --no-checkout "$root" "$work/clone"
mv "$work/clone/.git" "$builder/build/src/.git"
log "the test command and the package build in a fresh $suite chroot (log: $output/test-and-package.log)"
rc=0
in_chroot "$builder" "$output/test-and-package.log" '
  apt-get -q update
  apt-get -q -y --no-install-recommends install sudo git
  cd /build/src
  git config --global --add safe.directory /build/src
  # The package is built whatever the tests gave, so that its checks and the clerk'"'"'s session
  # are seen too; the failure of either is the chroot'"'"'s exit code.
  tests=0
  ./scripts/test.sh || tests=$?
  ./scripts/package.sh /build/package
  exit "$tests"
' || rc=$?
cp "$builder"/build/package/*.deb "$builder"/build/package/lintian.log "$output/" 2>/dev/null || true
grep -E 'tests passed|tests failed|test.sh:' "$output/test-and-package.log" >&2 || true
[ "$rc" -eq 0 ] || failures+=("the test command or the package build (exit $rc, see $output/test-and-package.log)")
ls "$output"/taiwan-address-entry_*.deb >/dev/null 2>&1 ||
  fail "no package was built on $suite: ${failures[*]}"
rm -rf "$builder"
fi

# 2. The package in a fresh system, used by an ordinary user in a real X session.
clerk=$work/clerk
mkdir -p "$clerk/build/files"
cp "$output"/taiwan-address-entry*_*.deb "$clerk/build/"
cp "$root"/tests/e2e/{lib.sh,a11y.py,package_clerk.sh} "$root/tests/fixtures/sample-data/city.csv" "$clerk/build/files/"
log "the package installed in a fresh $suite chroot, an ordinary user's window (log: $output/clerk.log)"
rc=0
in_chroot "$clerk" "$output/clerk.log" '
  apt-get -q update
  apt-get -q -y --no-install-recommends install /build/taiwan-address-entry*_*.deb \
    unixodbc xvfb xauth openbox x11-utils xdotool wmctrl dbus dbus-x11 at-spi2-core python3-gi gir1.2-atspi-2.0
  # The system font caches up to date, as a desktop'"'"'s are: fontconfig writes none into the home then.
  fc-cache -s -f >/dev/null
  program=$(dpkg -L taiwan-address-entry | grep -m1 "/Project1\$")
  setup=$(dpkg -L taiwan-address-entry | grep -m1 "/libmdbsetup.so\$")
  useradd --no-create-home --home-dir /build/clerk-home --shell /bin/bash clerk
  for data_source in absent listed; do
    [ "$data_source" = absent ] || "$(dirname "$program")/register_data_source"
    rm -rf /build/clerk-home
    mkdir -m 700 /build/clerk-home
    chown -R clerk: /build/files /build/clerk-home
    setpriv --reuid=clerk --regid=clerk --init-groups \
      env -i PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C.UTF-8 TMPDIR=/build/files CLERK_HOME=/build/clerk-home \
      CLERK_DATA_SOURCE=$data_source bash /build/files/package_clerk.sh "$program" "$setup" /build/files
  done
' || rc=$?
if [ "$rc" -ne 0 ]; then
  tail -n 40 "$output/clerk.log" >&2
  failures+=("the clerk's session with the installed package (exit $rc, see $output/clerk.log)")
else
  log "a clerk's session with the package installed on $suite passed"
fi
[ ${#failures[@]} -eq 0 ] || fail "on $suite: ${failures[*]}"
[ ${#clerk_only[@]} -gt 0 ] || log "passed on $suite: the test command, the package build with lintian, and a clerk's session with the installed package"
