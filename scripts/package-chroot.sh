#!/usr/bin/env bash
# Builds the source and binary packages in a clean Debian 12 (bookworm) chroot, or Debian 13
# (trixie) with PACKAGE_CHROOT_SUITE=trixie, as Debian's
# build daemons do: a fresh debootstrap system with build-essential only, into which apt-get
# installs the Build-Depends of debian/control and nothing else, so a missing build dependency
# fails the build. The unit tests run in dh_auto_test. Needs root (debootstrap, chroot) and
# the Debian mirror this machine's apt uses. Slow (several minutes): not part of the test
# command.
#   package-chroot.sh [OUTPUT_FOLDER]   (default build/package-chroot; packages and build.log there)
#   package-chroot.sh --base            prints the cached base tarball, making it when missing
#   package-chroot.sh --mirror          prints the Debian mirror it uses
# The base system is kept as build/chroot/bookworm-buildd.tar.gz and the downloaded packages
# in build/chroot/archives, so a second run starts from those; every run unpacks a new chroot.
# DEB_BUILD_PROFILES and DEB_BUILD_OPTIONS reach the build (for example nocheck);
# PACKAGE_CHROOT_LINTIAN=1 then checks the packages with that release's lintian in the chroot
# (lintian.log beside build.log).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${CHROOT_CACHE:-${BUILD_DIR:-$root/build}/chroot}
suite=${PACKAGE_CHROOT_SUITE:-bookworm}
base=$cache/$suite-buildd.tar.gz

log() { printf '[package-chroot] %s\n' "$*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mounts)"

# The first Debian mirror of this machine's apt sources (deb822 or one-line form).
debian_mirror() {
  [ -z "${DEBIAN_MIRROR:-}" ] || { echo "$DEBIAN_MIRROR"; return; }
  local found
  found=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }')
  [ -n "$found" ] || found=$(grep -hsE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
    awk '$0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }')
  [ -n "$found" ] || fail "no Debian mirror in /etc/apt/sources*; set DEBIAN_MIRROR"
  echo "$found"
}

make_base() {
  [ ! -s "$base" ] || return 0
  command -v debootstrap >/dev/null || fail "debootstrap is missing (scripts/install-deps.sh installs it)"
  local mirror fresh
  mirror=$(debian_mirror)
  fresh=$(mktemp -d "$cache/debootstrap.XXXXXX")
  log "debootstrap $suite from $mirror (once; cached as $base)"
  debootstrap --variant=buildd --cache-dir="$cache/archives" "$suite" "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; rm -rf "$fresh"; fail "debootstrap failed, see $cache/debootstrap.log"; }
  printf 'deb %s %s main\ndeb %s %s-updates main\n' "$mirror" "$suite" "$mirror" "$suite" >"$fresh/etc/apt/sources.list"
  rm -f "$fresh"/var/cache/apt/archives/*.deb
  chmod 755 "$fresh"
  tar -C "$fresh" -czf "$base.new" . && mv "$base.new" "$base"
  rm -rf "$fresh"
}

if [ "${1:-}" = --mirror ]; then
  debian_mirror
  exit 0
fi
mkdir -p "$cache/archives/partial"
make_base
if [ "${1:-}" = --base ]; then
  echo "$base"
  exit 0
fi

output=$(realpath -m "${1:-${BUILD_DIR:-$root/build}/package-chroot}")
rm -rf "$output"
mkdir -p "$output"
work=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The chroot's mounts live in a mount namespace of their own and go with it.
log "building in a fresh chroot under $work (log: $output/build.log)"
tar -C "$work" -xzf "$base"
# mktemp makes a folder 0700, and the base's tarball gives its root that mode again; as the
# chroot's root it would keep the user nobody, whom the Unprivileged tests run as, out of every file.
chmod 755 "$work"
mkdir -p "$work/build/project1"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude='*.configure.log' -cf - . |
  tar -C "$work/build/project1" -xf -
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
rc=0
unshare --mount --propagation private bash -euo pipefail -c '
  work=$1 archives=$2
  mount -t proc proc "$work/proc"
  mount --bind /dev "$work/dev"
  mount --bind "$archives" "$work/var/cache/apt/archives"
  chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive DEB_BUILD_PROFILES="$3" DEB_BUILD_OPTIONS="$4" bash -euo pipefail -c "
      apt-get -q update
      profiles=\${DEB_BUILD_PROFILES:+-P\$DEB_BUILD_PROFILES}
      apt-get -q -y --no-install-recommends \$profiles build-dep /build/project1
      cd /build/project1
      dpkg-buildpackage -us -uc \$profiles
      if [ -n \"$5\" ]; then
        apt-get -q -y --no-install-recommends install lintian
        lintian --info --display-info /build/taiwan-address-entry_*.changes >/build/lintian.log 2>&1 || true
      fi
    "
' package-chroot "$work" "$cache/archives" "${DEB_BUILD_PROFILES:-}" "${DEB_BUILD_OPTIONS:-noddebs parallel=$(nproc)}" \
  "${PACKAGE_CHROOT_LINTIAN:-}" \
  >"$output/build.log" 2>&1 || rc=$?
find "$work/build" -maxdepth 1 -type f -exec cp {} "$output/" \;
if [ "$rc" -ne 0 ]; then
  tail -n 40 "$output/build.log" >&2
  fail "the build in the clean chroot failed (exit $rc), see $output/build.log"
fi
grep -E '^(100% tests passed|[0-9]+% tests passed)|tests failed' "$output/build.log" >&2 || true
log "built in a clean $suite chroot: $(cd "$output" && ls -- *.deb *.dsc | tr '\n' ' ')"
