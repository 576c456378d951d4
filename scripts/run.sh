#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window on the bundled sample database. The
# Access driver is registered in build/odbc/odbcinst.ini, which ODBCSYSINI names for the
# program and for any other ODBC client started the same way (isql -v 6693ddfc).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
export ODBCSYSINI="$build/odbc"
exec "$build/Project1"
