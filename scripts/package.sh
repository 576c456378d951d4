#!/usr/bin/env bash
# Builds the Debian source package taiwan-address-entry and its binary packages from the tree
# (taiwan-address-entry, its reference database taiwan-address-entry-data, and project1, the
# transitional package of the old name) and
# checks them with lintian (no warning may stay), desktop-file-validate and appstreamcli;
# prints the path of taiwan-address-entry's .deb.
# The tree is copied into the output folder (default build/package) first, so that
# dpkg-buildpackage's own files, and the packages it writes beside the tree, stay in there.
#   package.sh [OUTPUT_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m "${1:-${BUILD_DIR:-$root/build}/package}")
"$root/scripts/install-deps.sh"
# The maintainer and homepage stated once in debian/upload-identity, as every file has them.
"$root/scripts/package-identity.sh" --check "$root"

source_copy=$output/taiwan-address-entry
rm -rf "$output"
mkdir -p "$source_copy"
excluded=(--exclude=./.git --exclude='./build*' --exclude='*.configure.log')
[[ $output != "$root"/* ]] || excluded+=(--exclude="./${output#"$root"/}")
tar -C "$root" "${excluded[@]}" -cf - . | tar -C "$source_copy" -xf -

# dbgsym packages are of no use to the clerks' machines; the tests run from scripts/test.sh.
export DEB_BUILD_OPTIONS="noddebs nocheck parallel=$(nproc)"
(cd "$source_copy" && dpkg-buildpackage -us -uc) >"$output/build.log" 2>&1 ||
  { tail -n 40 "$output/build.log" >&2; echo "package.sh: dpkg-buildpackage failed, see $output/build.log" >&2; exit 1; }

deb=$(ls "$output"/taiwan-address-entry_*.deb)
ls "$output"/project1_*_all.deb >/dev/null || { echo "package.sh: no transitional package project1" >&2; exit 1; }
ls "$output"/taiwan-address-entry-data_*_all.deb >/dev/null || { echo "package.sh: no data package" >&2; exit 1; }
# The .changes names the source package and both .debs: lintian checks them all.
changes=$(ls "$output"/taiwan-address-entry_*.changes)
# Standards-Version is trixie's policy; bookworm's lintian (2.116) knows policy up to 4.6.2 and
# takes a newer one for a typo (newer-standards-version), which it is not there.
lintian_options=()
grep -q '"4\.7\.2"' /usr/share/lintian/data/debian-policy/releases.json 2>/dev/null ||
  lintian_options+=(--suppress-tags newer-standards-version)
lintian --fail-on error,warning --info "${lintian_options[@]}" "$changes" >"$output/lintian.log" 2>&1 ||
  { cat "$output/lintian.log" >&2; echo "package.sh: lintian found errors or warnings in $changes" >&2; exit 1; }
cat "$output/lintian.log" >&2
# The desktop entry and the AppStream metadata as the package installs them.
unpacked=$output/unpacked
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop >&2 ||
  { echo "package.sh: desktop-file-validate refused the desktop entry" >&2; exit 1; }
appstreamcli validate --pedantic --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml >"$output/appstream.log" 2>&1 ||
  { cat "$output/appstream.log" >&2; echo "package.sh: appstreamcli refused the metainfo" >&2; exit 1; }
echo "$deb"
