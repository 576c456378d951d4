#!/bin/sh
# Runs a test program as an ordinary user: as the user nobody, in a scratch folder of its own,
# when started as root (as CI is), so that the tests of what only root may do anyway (write
# into a read-only folder, read an unreadable file) run on every submission instead of
# skipping. Fails when any test skips or none runs.
#   run_unprivileged.sh PROGRAM [ARGUMENTS...]
set -u
output=$(mktemp)
if [ "$(id -u)" = 0 ]; then
    scratch=$(mktemp -d)
    chown nobody:nogroup "$scratch"
    env TMPDIR="$scratch" HOME="$scratch" XDG_RUNTIME_DIR="$scratch" \
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@" > "$output" 2>&1
    status=$?
    rm -rf "$scratch"
else
    "$@" > "$output" 2>&1
    status=$?
fi
cat "$output"
if [ "$status" = 0 ] && grep -q '^\[  SKIPPED \]' "$output"; then
    echo "run_unprivileged.sh: a test skipped" >&2
    status=1
fi
if [ "$status" = 0 ] && ! grep -q '^\[  PASSED  \] [1-9]' "$output"; then
    echo "run_unprivileged.sh: no test ran" >&2
    status=1
fi
rm -f "$output"
exit "$status"
