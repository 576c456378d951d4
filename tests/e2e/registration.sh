#!/usr/bin/env bash
# The registration in a machine's shared odbc.ini, with the program's real start (start_once:
# the start as it is, closing the window once it runs): twenty copies at once, each from a
# folder of its own; copies killed at random moments; a full and a read-only file system; a
# folder name with a newline. The other data sources and comments of a prepared file must stay
# byte for byte, with exactly one whole [6693ddfc]; isql must reach the data source after each
# registration; the user's odbc.ini, which the user does not have, must never appear.
#   registration.sh START_ONCE SETUP_LIBRARY SOURCE_DIR
set -euo pipefail

program=$(realpath "${1:?usage: $0 START_ONCE SETUP_LIBRARY SOURCE_DIR}")
setup=$(realpath "${2:?}")
source=$(realpath "${3:?}")
copies=20
concurrent_rounds=3
kill_rounds=4

tmp=$(mktemp -d "${TMPDIR:-/tmp}/project1-registration.XXXXXX")
small=""
cleanup() {
  [ -z "$small" ] || umount "$small" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "[registration] FAIL: $*" >&2; exit 1; }
log() { echo "[registration] $*"; }

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
export ODBCSYSINI=$tmp/odbc ODBCINI=$tmp/user-odbc.ini
"$source/scripts/register-driver.sh" "$ODBCSYSINI" "$setup" || fail "register-driver.sh failed"

# copy_folder NAME: the program, its table reader and its own commondb1.mdb in a folder of that name.
copy_folder() {
  local folder=$tmp/$1
  mkdir -p "$folder"
  ln "$program" "$folder/start_once" 2>/dev/null || cp "$program" "$folder/start_once"
  ln -s "$(readlink -f "$(dirname "$program")/project1-reader")" "$folder/project1-reader"
  ln "$source/data/commondb1.mdb" "$folder/commondb1.mdb" 2>/dev/null || cp "$source/data/commondb1.mdb" "$folder/commondb1.mdb"
}
for i in $(seq "$copies"); do copy_folder "copy$i"; done

# The machine's file: comments, blanks around '=', a value longer than unixODBC reads in one
# piece, and the program's section from an earlier start between two others, with a key of
# the administrator's own.
prepared=$tmp/prepared.ini
{
  printf '# ODBC data sources of this machine\n; edited by hand\n\n'
  printf '[Payroll]\nDriver   = PostgreSQL Unicode\nServername = db.example.com\nOptions=%s\n\n' "$(printf 'o%.0s' $(seq 1200))"
  printf '[6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ = %s\nDatabase=%s\nReadOnly = Yes\n\n' \
    "$tmp/copy1/commondb1.mdb" "$tmp/copy1/commondb1.mdb"
  printf '# kept for the reports\n[Reports]\nDriver=SQLite3\nDatabase=/var/lib/reports.db\n'
} >"$prepared"

# Everything but the program's section.
outside() { awk '/^[ \t]*\[/ { name = tolower($0); gsub(/^[ \t]*\[[ \t]*|[ \t]*\].*$/, "", name); ours = name == "6693ddfc" } !ours' "$1"; }
section() { awk '/^[ \t]*\[/ { name = tolower($0); gsub(/^[ \t]*\[[ \t]*|[ \t]*\].*$/, "", name); ours = name == "6693ddfc" } ours' "$1"; }

# check_whole WHAT [FOLDER]: the file is the prepared one but for one whole section of the
# program; with FOLDER, the section names that folder's database.
check_whole() {
  local ini=$ODBCSYSINI/odbc.ini what=$1 body database
  [ -s "$ini" ] || fail "$what: odbc.ini is empty or gone"
  cmp -s <(outside "$prepared") <(outside "$ini") || {
    diff <(outside "$prepared") <(outside "$ini") | head -20 >&2 || true
    fail "$what: the rest of odbc.ini changed"
  }
  [ "$(grep -ci '^[ \t]*\[6693ddfc\]' "$ini")" -eq 1 ] || fail "$what: not exactly one [6693ddfc]"
  body=$(section "$ini")
  database=$(sed -n 's/^DBQ = //p' <<<"$body")
  [[ "$database" =~ ^$tmp/[a-z0-9]+/commondb1\.mdb$ ]] || fail "$what: DBQ is '$database'"
  for line in 'Driver=Microsoft Access Driver (*.mdb)' "Database=$database" 'ReadOnly = Yes' 'Description=' \
    'FIL=MS Access' 'UID='; do
    grep -qxF "$line" <<<"$body" || fail "$what: the section lacks '$line': $body"
  done
  [ -z "${2:-}" ] || [ "$database" = "$tmp/$2/commondb1.mdb" ] || fail "$what: DBQ is '$database', not $2's"
  [ ! -e "$ODBCINI" ] || fail "$what: the user's odbc.ini was created"
}

check_no_leftovers() {
  local left
  left=$(ls -A "$ODBCSYSINI" | grep -vx -e odbc.ini -e odbcinst.ini || true)
  [ -z "$left" ] || fail "$1: left in the configuration folder: $left"
}

check_isql() {
  local out
  # isql, unlike the program, would create the user's file.
  out=$(echo 'select * from city' | ODBCINI=/dev/null isql -v -b 6693ddfc 2>&1) || fail "$1: isql -v 6693ddfc failed: $out"
  [[ "$out" == *"22 rows fetched"* ]] || fail "$1: isql read no cities: $out"
}

# run_copy FOLDER: one start; fails the test unless it ends by itself with the city list filled
# and without a message box.
run_copy() {
  local out rc=0
  out=$(cd "$tmp/$1" && ./start_once 2>&1) || rc=$?
  [ "$rc" -eq 0 ] && [[ "$out" == *"cities 22"* ]] || fail "$1: the start ended with $rc: $out"
}

# start_all [kill]: every copy, released at one moment: each waits to open a FIFO until this
# script opens its other end. With kill, each copy is killed (SIGKILL, by timeout, its parent)
# at a random moment of the longest time twenty starts at once took ($window ms): before,
# during or after its registration. Their pids in $pids.
start_all() {
  local i limit ms
  pids=()
  rm -f "$tmp/gate"
  mkfifo "$tmp/gate"
  for i in $(seq "$copies"); do
    limit=""
    if [ -n "${1:-}" ]; then
      ms=$(((RANDOM * 32768 + RANDOM) % window))
      limit="timeout -s KILL $((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
    fi
    (cd "$tmp/copy$i" && : <"$tmp/gate" && exec $limit ./start_once) >"$tmp/copy$i/log" 2>&1 &
    pids+=($!)
  done
  sleep 0.3
  exec 4>"$tmp/gate"
}
release_gate() { exec 4>&-; }

started=$SECONDS
cp "$prepared" "$ODBCSYSINI/odbc.ini"
now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }
window=300
for round in $(seq "$concurrent_rounds"); do
  start_all
  round_start=$(now_ms)
  for i in "${!pids[@]}"; do
    wait "${pids[i]}" || fail "round $round: copy$((i + 1)) ended with $?: $(cat "$tmp/copy$((i + 1))/log")"
    grep -q 'cities 22' "$tmp/copy$((i + 1))/log" || fail "round $round: copy$((i + 1)): $(cat "$tmp/copy$((i + 1))/log")"
  done
  release_gate
  window=$(($(now_ms) - round_start > window ? $(now_ms) - round_start : window))
  check_whole "round $round"
  check_no_leftovers "round $round"
  check_isql "round $round"
done
log "$concurrent_rounds rounds of $copies copies at once: one whole section, the rest byte for byte ($((SECONDS - started)) s)"

started=$SECONDS
changed=0
for round in $(seq "$kill_rounds"); do
  cp "$ODBCSYSINI/odbc.ini" "$tmp/before.ini"
  start_all kill
  wait 2>/dev/null || true
  release_gate
  check_whole "kill round $round"
  cmp -s "$tmp/before.ini" "$ODBCSYSINI/odbc.ini" || changed=$((changed + 1))
done
check_isql "after the kills"
log "$kill_rounds rounds of $copies copies killed at random, $changed of them after a registration: never empty, never cut ($((SECONDS - started)) s)"

# A start whose registration is refused leaves the file as it was and still connects.
expect_unchanged() {
  local what=$1 before=$2
  cmp -s "$before" "$ODBCSYSINI/odbc.ini" || fail "$what: odbc.ini changed"
  check_no_leftovers "$what"
}

copy_folder $'new\nline'
cp "$ODBCSYSINI/odbc.ini" "$tmp/before.ini"
run_copy $'new\nline'
expect_unchanged "a newline in the folder name" "$tmp/before.ini"
check_whole "a newline in the folder name"

# A file too large for the process's file size limit: the new file cannot be written whole.
copy_folder limited
(cd "$tmp/limited" && ulimit -f 1 && trap '' XFSZ && exec ./start_once) >"$tmp/limited.log" 2>&1 ||
  fail "under a file size limit the start failed: $(cat "$tmp/limited.log")"
grep -q 'cities 22' "$tmp/limited.log" || fail "under a file size limit: $(cat "$tmp/limited.log")"
expect_unchanged "a file size limit" "$tmp/before.ini"
log "a newline in the folder name and a file size limit: refused, the file as it was"

# A small tmpfs of our own, where the machine lets us mount one: full, then read-only.
mkdir "$tmp/small"
if mount -t tmpfs -o size=512k,mode=0755 tmpfs "$tmp/small" 2>/dev/null; then
  small=$tmp/small
  mkdir "$small/odbc"
  cp "$ODBCSYSINI/odbcinst.ini" "$ODBCSYSINI/odbc.ini" "$small/odbc/"
  cp "$ODBCSYSINI/odbc.ini" "$tmp/before.ini"
  export ODBCSYSINI=$small/odbc
  dd if=/dev/zero of="$small/filler" bs=4k 2>/dev/null || true
  copy_folder full
  run_copy full
  expect_unchanged "a full file system" "$tmp/before.ini"
  mount -o remount,ro "$small"
  run_copy full
  expect_unchanged "a read-only file system" "$tmp/before.ini"
  mount -o remount,rw "$small"
  rm "$small/filler"
  run_copy full
  check_whole "after the file system has room again" full
  check_no_leftovers "after the file system has room again"
  check_isql "after the file system has room again"
  log "a full and a read-only tmpfs: the file as it was; with room again, registered"
else
  log "no tmpfs could be mounted here: the file size limit stood for a full disk"
fi
