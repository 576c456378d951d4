#!/usr/bin/env bash
# The real program started on damaged or wrong database files: each start opens the window,
# says what went wrong in message boxes (each read, counted and closed with Return), keeps the
# window usable, ends with exit code 0 when the window manager closes it, and leaves the file
# as it was.
#   broken_data.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR
set -euo pipefail
E2E_NAME=broken-data E2E_SERVER=${E2E_SERVER:-170}
source "$(dirname "$0")/lib.sh"
e2e_main "$@"
e2e_keys_for '臺中玉田'

sample=$E2E_SOURCE/data/commondb1.mdb
small=$E2E_SOURCE/tests/fixtures/small.mdb
# truncated-299008 ends on a page boundary: only the driver sees that the roads are cut off.
# catalog-loop holds the byte that sends mdbtools' catalog read into an endless loop.
cases=(truncated-300000 truncated-299008 truncated-4096 zero-length random-200000 directory fifo catalog-loop)

make_case() {
  local target=$1/commondb1.mdb
  case $2 in
    truncated-*) head -c "${2#truncated-}" "$sample" >"$target" ;;
    zero-length) : >"$target" ;;
    # perl-base comes with every Debian system; its generator gives the same bytes for a seed.
    random-*) perl -e 'srand(1); print pack("C*", map { int(rand(256)) } 1 .. $ARGV[0])' "${2#random-}" >"$target" ;;
    directory) mkdir "$target" ;;
    fifo) mkfifo "$target" ;;
    catalog-loop)
      cp "$small" "$target"
      printf '\x1b' | dd of="$target" bs=1 seek=$((0x17f37)) conv=notrunc status=none ;;
  esac
}

fingerprint() {
  if [ -d "$1" ]; then
    echo "directory: $(find "$1" | LC_ALL=C sort | sha256sum)"
  elif [ -p "$1" ]; then
    echo "fifo"
  else
    sha256sum <"$1"
  fi
}

# sample_roads CITY DISTRICT: how many roads the sample data has for a district, or "-" when
# the names are none of its.
sample_roads() {
  local data=$E2E_SOURCE/tests/fixtures/sample-data cityno areano
  cityno=$(tr -d '\r' <"$data/city.csv" | awk -F, -v n="$1" '$2 == n { print $1 }')
  areano=$(tr -d '\r' <"$data/block.csv" | awk -F, -v c="$cityno" -v n="$2" '$1 == c && $3 == n { print $2 }')
  if [ -z "$cityno" ] || [ -z "$areano" ]; then
    echo -
    return
  fi
  tr -d '\r' <"$data/address.csv" | awk -F, -v c="$cityno" -v a="$areano" '$2 == c && $3 == a' | wc -l
}

summary=()
for name in "${cases[@]}"; do
  e2e_log "== $name"
  folder=$(e2e_folder "$name")
  make_case "$folder" "$name"
  before=$(fingerprint "$folder/commondb1.mdb")
  E2E_TEXTS=()
  e2e_start_program "$folder"
  e2e_settle 1
  at_start=${#E2E_TEXTS[@]}
  for text in "${E2E_TEXTS[@]}"; do
    [ "$text" != "(text not readable)" ] || e2e_fail "$name: a message box could not be read"
    [[ $text == *6693ddfc* || $text == *"$folder/commondb1.mdb"* ]] ||
      e2e_fail "$name: the message does not say which data source failed: $text"
  done

  # Still usable: into the city box (Tab when the failed start left the focus on Button1),
  # a city and a district by their first character, whose lookups may fail again, a
  # village, then on to Ed6, which must show the three.
  focus=$(e2e_a11y focus)
  [ "$focus" = CB_city ] || [ "$focus" = Button1 ] || e2e_fail "$name: the focus is in $focus after the start"
  [ "$focus" = CB_city ] || e2e_key Tab
  e2e_expect_focus CB_city "$name"
  # A start that failed fails each lookup again, so each character brings one box.
  for c in '臺' '中'; do
    e2e_type "$c"
    if [ "$at_start" -gt 0 ]; then
      e2e_wait "$E2E_STEP_BOUND" e2e_box_shown || e2e_fail "$name: typing '$c' showed no message box"
    else
      e2e_wait "$E2E_STEP_BOUND" eval '[[ "$(e2e_a11y boxes)" == *"=$c"* ]]' || e2e_fail "$name: '$c' did not arrive"
    fi
    e2e_settle 1
    e2e_key Return
  done
  e2e_type '玉田'
  for _ in 1 2 3 4 5 6 7; do e2e_key Return; done
  e2e_expect_focus Ed6 "$name"
  boxes=$(e2e_a11y boxes)
  city=$(sed -n 's/^CB_city=//p' <<<"$boxes")
  district=$(sed -n 's/^CB_Block=//p' <<<"$boxes")
  [[ $city == 臺* && $district == 中* ]] || e2e_fail "$name: the boxes hold '$city' '$district'"
  e2e_expect_copied "${city}${district}玉田村"
  lists=$(e2e_a11y count)
  # A file cut short can read without any error, the tables ending early: what the window
  # lists is set against what the whole file holds.
  roads=$(sample_roads "$city" "$district")
  [ "$roads" = - ] || lists+=" (the whole sample has $roads roads for $city$district)"

  e2e_close_program
  [ "$E2E_EXIT" -eq 0 ] || e2e_fail "$name: Project1 exited with $E2E_EXIT after the close request"
  # Every broken file is told of, a file cut short too: its tables cannot be read whole.
  [ "${#E2E_TEXTS[@]}" -gt 0 ] || e2e_fail "$name: no message told what is wrong with the file"
  after=$(fingerprint "$folder/commondb1.mdb")
  [ "$before" = "$after" ] || e2e_fail "$name: the file changed ($before -> $after)"
  summary+=("$name: $at_start box(es) at the start, ${#E2E_TEXTS[@]} in all, lists $lists, Ed6 '${city}${district}玉田村', exit 0, file unchanged")
done
e2e_log "summary:"
for line in "${summary[@]}"; do e2e_log "  $line"; done
e2e_log "passed"
