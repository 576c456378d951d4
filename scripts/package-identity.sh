#!/usr/bin/env bash
# Writes the maintainer and homepage of debian/upload-identity into every file that states them
# (debian/control, the newest debian/changelog signature, README.Debian's, debian/copyright,
# the metainfo);
# --check only compares them and fails where one differs, and says when they are placeholders.
#   package-identity.sh [--check] [TREE]   (TREE: default the repository)
set -euo pipefail
check=
[ "${1:-}" != --check ] || { check=1; shift; }
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}
identity=$tree/debian/upload-identity
maintainer=$(sed -n 's/^MAINTAINER=//p' "$identity")
homepage=$(sed -n 's/^HOMEPAGE=//p' "$identity")
[ -n "$maintainer" ] && [ -n "$homepage" ] || { echo "package-identity.sh: $identity names no MAINTAINER or HOMEPAGE" >&2; exit 1; }
metainfo=$(ls "$tree"/desktop/*.metainfo.xml)
# file | what the line must read | the sed expression that writes it
entries=(
  "debian/control|Maintainer: $maintainer|s|^Maintainer: .*|Maintainer: $maintainer|"
  "debian/control|Homepage: $homepage|s|^Homepage: .*|Homepage: $homepage|"
  "debian/copyright|Source: $homepage|s|^Source: .*|Source: $homepage|"
  "${metainfo#"$tree"/}|  <url type=\"homepage\">$homepage</url>|s|^  <url type=\"homepage\">.*</url>\$|  <url type=\"homepage\">$homepage</url>|"
)
status=0
for entry in "${entries[@]}"; do
  IFS='|' read -r file line _ <<<"$entry"
  expression=${entry#"$file|$line|"}
  if [ -n "$check" ]; then
    grep -qxF "$line" "$tree/$file" || { echo "package-identity.sh: $file does not read '$line' (debian/upload-identity)" >&2; status=1; }
  else
    sed -i "$expression" "$tree/$file"
  fi
done
# The newest changelog entry is signed by the maintainer.
signature=$(grep -m1 '^ -- ' "$tree/debian/changelog")
if [ -n "$check" ]; then
  [[ $signature == " -- $maintainer  "* ]] || { echo "package-identity.sh: debian/changelog's newest entry is signed '$signature', not by $maintainer" >&2; status=1; }
else
  line=$(grep -n -m1 '^ -- ' "$tree/debian/changelog" | cut -d: -f1)
  sed -i "${line}s|^ -- .*  \\(.*\\)\$| -- $maintainer  \\1|" "$tree/debian/changelog"
fi
# README.Debian is signed by the maintainer too.
readme=$tree/debian/taiwan-address-entry.README.Debian
if [ -n "$check" ]; then
  grep -q "^ -- $maintainer  " "$readme" || { echo "package-identity.sh: debian/taiwan-address-entry.README.Debian is not signed by $maintainer" >&2; status=1; }
else
  sed -i "s|^ -- .*  \([A-Z][a-z][a-z], .*\)\$| -- $maintainer  \1|" "$readme"
fi
case "$maintainer $homepage" in
*example.org*) echo "package-identity.sh: debian/upload-identity still holds the example.org placeholders: set the real maintainer and homepage there before an upload" >&2 ;;
esac
exit "$status"
