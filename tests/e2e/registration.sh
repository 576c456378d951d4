#!/usr/bin/env bash
# The registration in a machine's shared odbc.ini, with the program's real start (start_once:
# the start as it is, closing the window once it runs): thirty copies at once, each from a
# folder of its own, half of them holding small.mdb instead of the sample; copies killed at
# random moments; a full and a read-only file system; a folder name with a newline, one of
# a thousand bytes, one in Big5; a file size limit. The other data sources and comments of a
# prepared file must stay byte for byte, with exactly one whole [6693ddfc]; isql must reach the
# data source after each registration; the user's odbc.ini, which the user does not have, must
# never appear; every copy must list the roads of its own file, whatever the data source names.
#   registration.sh START_ONCE SETUP_LIBRARY SOURCE_DIR TABLE_READER
set -euo pipefail

program=$(realpath "${1:?usage: $0 START_ONCE SETUP_LIBRARY SOURCE_DIR TABLE_READER}")
setup=$(realpath "${2:?}")
source=$(realpath "${3:?}")
reader=$(realpath "${4:?}")
copies=30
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
# The window tests' clock and bounded wait (e2e_now, e2e_wait).
. "$source/tests/e2e/lib.sh"
log() { echo "[registration] $*"; }

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
export ODBCSYSINI=$tmp/odbc ODBCINI=$tmp/user-odbc.ini XDG_CACHE_HOME=$tmp/cache
"$source/scripts/register-driver.sh" "$ODBCSYSINI" "$setup" || fail "register-driver.sh failed"

# copy_folder NAME [small]: the program, its table reader and its own commondb1.mdb in a folder
# of that name: the sample, or small.mdb. start_once prints the roads of 中壢區, which only the
# sample holds; what the folder's copy must print is in its file "expected".
copy_folder() {
  local folder=$tmp/$1 database=$source/data/commondb1.mdb expected='cities 22 roads 890'
  [ "${2:-}" != small ] || { database=$source/tests/fixtures/small.mdb; expected='cities 22 roads 0'; }
  mkdir -p "$folder"
  ln "$program" "$folder/start_once" 2>/dev/null || cp "$program" "$folder/start_once"
  ln -s "$(readlink -f "$(dirname "$program")/project1-reader")" "$folder/project1-reader"
  ln "$database" "$folder/commondb1.mdb" 2>/dev/null || cp "$database" "$folder/commondb1.mdb"
  echo "$expected" >"$folder/expected"
}
for i in $(seq "$copies"); do copy_folder "copy$i" $([ $((i % 2)) -eq 0 ] && echo small); done
# listed_own FOLDER LOG: the copy listed the roads of its own file.
listed_own() { grep -qxF "$(cat "$tmp/$1/expected")" "$2"; }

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

# run_copy FOLDER: one start; fails the test unless it ends by itself with the lists of its own
# file and without a message box.
run_copy() {
  local rc=0
  (cd "$tmp/$1" && ./start_once) >"$tmp/run.log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] && listed_own "$1" "$tmp/run.log" || fail "$1: the start ended with $rc: $(cat "$tmp/run.log")"
}

# Thirty shells forked at once on a machine whose cores may all be busy: the bound is on one
# more of them coming to the gate, not on all of them.
ready_bound=60

# start_all [kill]: every copy, released at one moment: each, once ready, says so with a file in
# $tmp/ready and waits to open a FIFO until this script opens its other end, which it does once
# all have said so (one that comes to the FIFO after that passes at once). With kill, each copy
# is killed (SIGKILL, by timeout, its parent) at a random moment of the longest time thirty
# starts at once took ($window ms): before, during or after its registration. Their pids in $pids.
start_all() {
  local i limit ms
  pids=()
  rm -rf "$tmp/gate" "$tmp/ready"
  mkfifo "$tmp/gate"
  mkdir "$tmp/ready"
  for i in $(seq "$copies"); do
    limit=""
    if [ -n "${1:-}" ]; then
      ms=$(((RANDOM * 32768 + RANDOM) % window))
      limit="timeout -s KILL $((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
    fi
    (cd "$tmp/copy$i" && : >"$tmp/ready/$i" && : <"$tmp/gate" && exec $limit ./start_once) >"$tmp/copy$i/log" 2>&1 &
    pids+=($!)
  done
  if ! await_all_ready; then
    kill "${pids[@]}" 2>/dev/null || true
    fail "only $(ready_count) of $copies copies came to the gate, and no more within ${ready_bound}s"
  fi
  exec 4>"$tmp/gate"
}
ready_count() { find "$tmp/ready" -type f | wc -l; }
# Waits while copies keep coming to the gate; fails when none came for $ready_bound seconds.
await_all_ready() {
  local count seen=-1 end=0
  while count=$(ready_count) && [ "$count" -lt "$copies" ]; do
    [ "$count" = "$seen" ] || { seen=$count end=$(($(e2e_now) + ready_bound * 1000)); }
    [ "$(e2e_now)" -lt "$end" ] || return 1
    sleep "$E2E_POLL"
  done
}
release_gate() { exec 4>&-; }

started=$SECONDS
cp "$prepared" "$ODBCSYSINI/odbc.ini"
window=300
for round in $(seq "$concurrent_rounds"); do
  start_all
  round_start=$(e2e_now)
  for i in "${!pids[@]}"; do
    wait "${pids[i]}" || fail "round $round: copy$((i + 1)) ended with $?: $(cat "$tmp/copy$((i + 1))/log")"
    listed_own "copy$((i + 1))" "$tmp/copy$((i + 1))/log" ||
      fail "round $round: copy$((i + 1)) did not list its own file: $(cat "$tmp/copy$((i + 1))/log")"
    log "round $round: copy$((i + 1)) listed its own file" # how far it got, for the watchdog
  done
  release_gate
  window=$(($(e2e_now) - round_start > window ? $(e2e_now) - round_start : window))
  check_whole "round $round"
  check_no_leftovers "round $round"
  check_isql "round $round"
done
log "$concurrent_rounds rounds of $copies copies at once: each listed its own file; one whole section, the rest byte for byte ($((SECONDS - started)) s)"

started=$SECONDS
changed=0
for round in $(seq "$kill_rounds"); do
  cp "$ODBCSYSINI/odbc.ini" "$tmp/before.ini"
  start_all kill
  wait 2>/dev/null || true
  release_gate
  check_whole "kill round $round"
  log "kill round $round: the file whole"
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

# Refused registrations, each from a folder holding small.mdb while the data source names copy1's
# sample: the start lists its own file and leaves odbc.ini as it was. A name with a newline,
# a folder of about a thousand bytes (too long a line for odbc.ini), and a file size limit
# below the new file's size, with SIGXFSZ ignored and with its default action (the end of the
# process).
run_copy copy1
# A copy killed between naming its new text and the rename leaves it; the next writer removes it.
check_no_leftovers "the registration after the kills"
cp "$ODBCSYSINI/odbc.ini" "$tmp/before.ini"
long=$(printf '%0200d/' 1 2 3 4 5 | tr 0 l)long
whats=("a newline in the folder name" "a folder of $((${#tmp} + 1 + ${#long})) bytes" "a file size limit, SIGXFSZ ignored"
  "a file size limit")
folders=($'new\nline' "$long" limited limited-default)
limits=(: : "ulimit -f 1; trap '' XFSZ" "ulimit -f 1")
for i in "${!whats[@]}"; do
  copy_folder "${folders[i]}" small
  (cd "$tmp/${folders[i]}" && eval "${limits[i]}" && exec ./start_once) >"$tmp/refused.log" 2>&1 ||
    fail "${whats[i]}: the start failed: $(cat "$tmp/refused.log")"
  listed_own "${folders[i]}" "$tmp/refused.log" || fail "${whats[i]}: not its own file: $(cat "$tmp/refused.log")"
  expect_unchanged "${whats[i]}" "$tmp/before.ini"
done
log "a newline in the folder name, a long folder, a file size limit: refused, the file as it was, each its own file"

# A folder named in Big5 (臺北), with the table reader beside the program as a copied
# installation has it: its bytes are registered as they are, and its file is read.
big5=$'\xbb\x4f\xa5\x5f'
copy_folder "$big5" small
rm "$tmp/$big5/project1-reader"
cp "$reader" "$tmp/$big5/"
run_copy "$big5"
section "$ODBCSYSINI/odbc.ini" | LC_ALL=C grep -qxF "DBQ = $tmp/$big5/commondb1.mdb" ||
  fail "a Big5 folder: the section is $(section "$ODBCSYSINI/odbc.ini" | od -c | head)"
check_isql "a Big5 folder"
log "a folder named in Big5: registered with its bytes, its own file read"

# A small tmpfs of our own, where the machine lets us mount one: full, then read-only.
mkdir "$tmp/small"
if mount -t tmpfs -o size=512k,mode=0755 tmpfs "$tmp/small" 2>/dev/null; then
  small=$tmp/small
  mkdir "$small/odbc"
  cp "$ODBCSYSINI/odbcinst.ini" "$ODBCSYSINI/odbc.ini" "$small/odbc/"
  export ODBCSYSINI=$small/odbc
  # The data source names copy1's sample; the folder "full" holds small.mdb.
  run_copy copy1
  cp "$ODBCSYSINI/odbc.ini" "$tmp/before.ini"
  dd if=/dev/zero of="$small/filler" bs=4k 2>/dev/null || true
  copy_folder full small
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
  log "a full and a read-only tmpfs: the file as it was, each start its own file; with room again, registered"
else
  log "no tmpfs could be mounted here: the file size limit stood for a full disk"
fi
