#!/usr/bin/env bash
# The mouse wheel and the close key, as the X server delivers them: a wheel over a closed combo
# box that does not have the focus changes no box, no list and no focus; Alt+F4 with a list
# open ends the program with exit code 0, and so does the window manager's close request.
#   wheel_and_close.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR
set -euo pipefail
E2E_NAME=wheel-and-close E2E_SERVER=${E2E_SERVER:-170}
source "$(dirname "$0")/lib.sh"
e2e_main "$@"
e2e_keys_for '臺北市中正區重慶南路１段'

folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"

# 臺北市 中正區 重慶南路１段, 12 in the alley box, the focus left there.
enter_an_address() {
  e2e_start_settled "$folder"
  e2e_type '臺北'
  e2e_key Return
  e2e_type '中正'
  e2e_key Return Return
  e2e_type '重慶南路１'
  e2e_key Return Return
  e2e_type 12
  e2e_expect_boxes "the address" CB_city=臺北市 CB_Block=中正區 CB_Address=重慶南路１段 Ed2=12
  e2e_expect_focus Ed2
}
address_kept() {
  e2e_boxes_are CB_city=臺北市 CB_Block=中正區 CB_Address=重慶南路１段 Ed2=12 Ed6=臺北市中正區重慶南路１段12弄
}
lists_now() { e2e_a11y count; }
# An open list is a window of its own.
windows_shown() { xdotool search --onlyvisible --class Project1 2>/dev/null | wc -l; }
open_the_district_list() {
  e2e_key shift+Tab shift+Tab shift+Tab shift+Tab
  e2e_expect_focus CB_Block
  local before
  before=$(windows_shown)
  e2e_key alt+Down
  list_open() { [ "$(windows_shown)" -gt "$before" ]; }
  e2e_wait "$E2E_STEP_BOUND" list_open || e2e_fail "alt+Down opened no list"
}

# Each combo box's centre, in the window (the layout's places).
declare -A centre=([CB_city]="145 31" [CB_Block]="398 31" [CB_Address]="398 71")

enter_an_address
lists=$(lists_now)
for box in CB_city CB_Block CB_Address; do
  # shellcheck disable=SC2086
  xdotool mousemove --window "$E2E_FORM" ${centre[$box]}
  for button in 5 4 5; do xdotool click "$button"; done
  # The wheel's events have come when a key sent after them has: Tab and back to Ed2.
  e2e_key Tab shift+Tab
  e2e_expect_focus Ed2 "after the wheel over $box"
  address_kept || e2e_fail "the wheel over $box changed the boxes: $(e2e_a11y boxes | tr '\n' ' ')"
  [ "$(lists_now)" = "$lists" ] || e2e_fail "the wheel over $box changed the lists: $(lists_now), not $lists"
done
e2e_log "the wheel over each unfocused combo box changed nothing and took no focus"

# Alt+F4 with the district list open: the list holds the keyboard, the window still closes.
open_the_district_list
e2e_key alt+F4
end=$(($(e2e_now) + E2E_STEP_BOUND * 1000))
while e2e_program_running; do
  [ "$(e2e_now)" -lt "$end" ] || e2e_fail "Alt+F4 with the list open did not end the program within ${E2E_STEP_BOUND}s"
  sleep "$E2E_POLL"
done
rc=0
wait "$E2E_APP_PID" || rc=$?
E2E_APP_PID=""
[ "$rc" -eq 0 ] || e2e_fail "Project1 exited with $rc after Alt+F4 with a list open"
e2e_log "Alt+F4 with a list open: exit code 0"

# The window manager's close request with a list open.
enter_an_address
open_the_district_list
e2e_close_with_zero "the close request with a list open"
e2e_log "the close request with a list open: exit code 0"
e2e_log "passed"
