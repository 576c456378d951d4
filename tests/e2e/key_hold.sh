#!/usr/bin/env bash
# The hold of keys behind a focus key when things go wrong, through a real input method on X:
#   - the stall: the input method stopped for 4 s right after an Enter, then going on; then
#     whole addresses at 20 ms a key in the same window, every one right; the input method
#     restarted, and the addresses again;
#   - the clerk's Pause: "Return Pause 4 5" and "Return Pause Pause 4 5" at once from the lane
#     box: 45 in the alley box, no hold waiting out its bound, and the order still held after;
#   - the click: a word composed, Enter, Enter, a click on the floor box, two digits, all in one
#     burst at 5 ms a key: the word in the village box, the digits in the floor box.
#   key_hold.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR fcitx5|ibus [loaded]
# loaded: a CPU hog on every core for the whole run, as in key_order.sh.
# Settings: KEY_HOLD_ADDRESSES (10) addresses after the stall and after the restart,
# KEY_HOLD_TRIALS (10) clicks, KEY_HOLD_PAUSES (3) rounds of the Pause steps, KEY_HOLD_PARTS
# ("pauses clicks stall") the parts run, in this order.
set -euo pipefail
E2E_IME=${4:?usage: $0 PROJECT1 SETUP_LIBRARY SOURCE_DIR fcitx5|ibus [loaded]}
LOADED=${5:-}
E2E_NAME=key-hold-$E2E_IME${LOADED:+-loaded} E2E_LIMIT=${KEY_HOLD_LIMIT:-1800}
[ "$E2E_IME" = fcitx5 ] && E2E_SERVER=${E2E_SERVER:-320} || E2E_SERVER=${E2E_SERVER:-350}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ime_lib.sh"
source "$(dirname "$0")/key_lib.sh"
e2e_main "$@"
key_start_ime "$E2E_IME" "$LOADED"
# The hold's own account of each marker, in the program's output.
export QT_LOGGING_RULES="project1.keys.debug=true"

addresses_per_run=${KEY_HOLD_ADDRESSES:-10}
trials=${KEY_HOLD_TRIALS:-10}
pauses=${KEY_HOLD_PAUSES:-3}
folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"

markers_back() { grep -c 'project1.keys: marker [0-9]* back' "$E2E_FOLDER/program.log" || true; }
bounds_reached() { grep -c 'project1.keys: the input method kept the marker' "$E2E_FOLDER/program.log" || true; }

declare -A centre
start_session() {
  e2e_start_settled "$folder"
  key_expect_ime
  local name xy
  while IFS='=' read -r name xy; do centre[$name]=$xy; done < <(e2e_a11y centres)
}
point_at() { xdotool mousemove "${centre[$1]%,*}" "${centre[$1]#*,}"; }
click_on() { point_at "$1" && xdotool click 1; }

# Every box emptied by a click into it and its text deleted (no modifier: Shift alone is
# Chewing's switch between Chinese and English), the city box last: the focus ends there, as at
# the start.
empty_boxes() {
  local box
  for box in Ed5 Ed4 Ed3 Ed2 Ed1 CB_Address ED CB_Block CB_city; do
    click_on "$box"
    e2e_expect_focus "$box" "a click to empty it"
    burst 20 End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  done
  e2e_expect_boxes "emptied" CB_city= CB_Block= ED= CB_Address= Ed1= Ed2= Ed3= Ed4= Ed5= Ed6=
}

# addresses_in_this_window WHAT: the addresses typed one after the other into the same window.
addresses_in_this_window() {
  local what=$1 n entry keys wanted
  for ((n = 1; n <= addresses_per_run; n++)); do
    entry=${addresses[$(((n - 1) % ${#addresses[@]}))]}
    keys=${entry%%|*}
    wanted=${entry#*|}
    empty_boxes
    key_expect_ime
    # shellcheck disable=SC2086
    burst 20 $keys
    # shellcheck disable=SC2086
    judge "$what, address $n" $wanted
  done
}

# The input method ended and started again while the window runs. ibus comes back on a bus of
# its own, which the bus monitor of its first start does not see: the boxes alone tell progress.
ibus_takes_chewing() { ibus engine chewing >/dev/null 2>&1 && [ "$(ibus engine 2>/dev/null)" = chewing ]; }
restart_ime() {
  e2e_stop "$IBUS_MONITOR_PID" "$IME_PID"
  IBUS_MONITOR_PID="" IME_PID=""
  case $E2E_IME in
    ibus)
      ibus-daemon --panel=disable --replace >"$E2E_TMP/ibus-again.log" 2>&1 &
      IME_PID=$!
      e2e_await_start "ibus-daemon, started again" "$IME_PID" "$E2E_TMP/ibus-again.log" ibus_answers
      e2e_wait "$E2E_STEP_BOUND" ibus_takes_chewing || e2e_fail "ibus, started again, takes no Chewing engine"
      ;;
    *) e2e_start_ime "$E2E_IME" xcb classicui ;;
  esac
  trap 'e2e_stop "$HOG_PID" "$IBUS_MONITOR_PID" "$IME_PID"; e2e_cleanup' EXIT
}

# --- the stall ----------------------------------------------------------------------------------
stall_and_restart() {
  local before
  start_session
  e2e_key Return Return
  e2e_expect_focus ED
  burst 20 c k 6 q u slash 6 Return
  e2e_expect_boxes "和平 committed" ED=和平
  before=$(bounds_reached)
  kill -STOP "$IME_PID"
  burst 20 Return x j 4 Return
  sleep 4
  kill -CONT "$IME_PID"
  key_settle
  e2e_log "after the stall: $(tr '\n' ' ' <<<"$KEY_READING")"
  [ "$(bounds_reached)" -gt "$before" ] || e2e_log "the stalled hold did not reach its bound (the marker came in time)"
  addresses_in_this_window "after a 4 s stall"
  restart_ime
  addresses_in_this_window "after the input method's restart"
  e2e_close_with_zero "after the stall and the restart"
}

# --- the clerk's Pause --------------------------------------------------------------------------
# pause_step WHAT KEY...: from the lane box, Return, the keys, 4 5 at once (as keys that waited
# behind a lookup come): 45 in the alley box; back to the lane box, both emptied. Prints the
# milliseconds until 45 showed.
pause_step() {
  local what=$1 start
  shift
  start=$(e2e_now)
  burst 0 Return "$@" 4 5
  e2e_wait "$E2E_STEP_BOUND" e2e_boxes_are Ed1= Ed2=45 ||
    e2e_fail "$what: the boxes hold $(e2e_a11y boxes | tr '\n' ' ')"
  echo $(($(e2e_now) - start))
  burst 60 BackSpace BackSpace shift+Tab
  e2e_expect_boxes "$what: emptied" Ed1= Ed2=
  e2e_expect_focus Ed1 "$what: back"
}

pauses_then_order() {
  local n plain one two before after
  start_session
  e2e_key Return Return Return Return
  e2e_expect_focus Ed1
  for ((n = 1; n <= pauses; n++)); do
    plain=$(pause_step "Return 4 5")
    one=$(pause_step "Return Pause 4 5" Pause)
    two=$(pause_step "Return Pause Pause 4 5" Pause Pause)
    e2e_log "45 in the alley box after (ms, as read here): $plain without Pause, $one with Pause, $two with Pause Pause"
  done
  [ "$(bounds_reached)" -eq 0 ] || e2e_fail "a hold waited out its bound behind the clerk's Pause: $(grep 'project1.keys' "$E2E_FOLDER/program.log" | tail -n 5)"
  # The order is still held: the road composed, Enter, Enter and a digit at once.
  burst 60 shift+Tab
  e2e_expect_focus CB_Address
  before=$(markers_back)
  for ((n = 1; n <= pauses; n++)); do
    key_expect_ime
    burst 5 x j 4 Return Return 5 Return 7
    judge "after the Pause steps, trial $n" CB_Address=路 Ed1=5 Ed2=7
    burst 60 BackSpace shift+Tab BackSpace shift+Tab BackSpace
    e2e_expect_boxes "emptied for the next trial" CB_Address= Ed1= Ed2=
  done
  after=$(markers_back)
  [ $((after - before)) -ge $((3 * pauses)) ] || e2e_fail "only $((after - before)) markers came back for $((3 * pauses)) Enters after the Pause steps"
  e2e_close_with_zero "after the Pause steps"
}

# --- the click ----------------------------------------------------------------------------------
focus_reading() { e2e_a11y boxes && echo "focus=$(e2e_a11y focus)"; }
clicks_in_order() {
  local n
  start_session
  e2e_key Return Return
  e2e_expect_focus ED
  for ((n = 1; n <= trials; n++)); do
    key_expect_ime
    point_at Ed4
    xdotool key --clearmodifiers --delay 5 c k 6 q u slash 6 Return Return click 1 key --clearmodifiers --delay 5 8 9
    KEY_READ=focus_reading judge "a click after Enter, Enter at 5 ms, trial $n" ED=和平 CB_Address= Ed4=89 focus=Ed4
    burst 60 BackSpace BackSpace
    click_on ED
    burst 60 End BackSpace BackSpace
    e2e_expect_boxes "emptied for the next trial" ED= CB_Address= Ed4=
    e2e_expect_focus ED "emptied for the next trial"
  done
  e2e_log "$(grep -c 'project1.keys: a button waits' "$E2E_FOLDER/program.log" || true) button events (of the trials and the emptying between them) waited behind held keys"
  e2e_close_with_zero "after the clicks"
}

for part in ${KEY_HOLD_PARTS:-pauses clicks stall}; do
  case $part in
    pauses) pauses_then_order ;;
    clicks) clicks_in_order ;;
    stall) stall_and_restart ;;
    *) e2e_fail "no part $part" ;;
  esac
done
e2e_log "the Pause steps, the clicks and $((2 * addresses_per_run)) addresses: $right right, $wrong wrong"
[ "$wrong" -eq 0 ] || e2e_fail "$wrong of $((right + wrong)) steps left a key or a click in the wrong box"
e2e_log "passed"
