#!/usr/bin/env bash
# Remakes docs/window.png: the entry window as it opens on the sample database, drawn offscreen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
ODBCSYSINI="$build/odbc" QT_QPA_PLATFORM=offscreen "$build/window_snapshot" "$root/docs/window.png" "$build/Project1"
