#!/usr/bin/env bash
# Every key in the box it was typed for on a native Wayland session (sway headless, Qt's
# Wayland platform), through a real input method that Qt's own module reaches over D-Bus:
# the bursts of key_order.sh (compose, Enter, Enter, the next box's keys at once, into a box
# that takes the input method and into a number box that does not) at 5 and at 20 ms a key, then
# whole addresses at 20 ms a key. The keys come from one virtual keyboard with the standard US
# keymap (virtual_keyboard.py), as a real keyboard sends them: ibus-chewing reads key codes.
# Each trial first checks that the input method is active, waits for the boxes to settle, then
# compares that reading and prints it.
#   wayland_key_order.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR fcitx5|ibus
# Settings: KEY_ORDER_TRIALS (10) trials of each step at each pace; KEY_ORDER_ADDRESSES (2)
# rounds of the five addresses.
set -euo pipefail
E2E_IME=${4:?usage: $0 PROJECT1 SETUP_LIBRARY SOURCE_DIR fcitx5|ibus}
E2E_NAME=wayland-key-order-$E2E_IME E2E_LIMIT=${KEY_ORDER_LIMIT:-420}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wayland_lib.sh"
source "$(dirname "$0")/ime_lib.sh"

# One keyboard for the whole session, typing what it is told; each burst is answered once the
# compositor has taken every key of it.
e2e_start_keyboard() {
  local line=""
  coproc KEYBOARD { exec /usr/bin/python3 "$E2E_SOURCE/tests/e2e/virtual_keyboard.py" 2>>"$E2E_TMP/keyboard.log"; }
  E2E_KEYBOARD_PID=$KEYBOARD_PID
  read -r -t "$E2E_START_BOUND" line <&"${KEYBOARD[0]}" || true
  [ "$line" = ready ] || e2e_fail "the virtual keyboard did not start: $line $(tail -n 5 "$E2E_TMP/keyboard.log")"
  e2e_await_start "the virtual keyboard on the seat" "$E2E_KEYBOARD_PID" "$E2E_TMP/keyboard.log" e2e_seat_has_keyboard
}
e2e_key() {
  local reply=""
  printf '%s %s\n' "$E2E_TYPE_DELAY" "$*" >&"${KEYBOARD[1]}"
  read -r -t 60 reply <&"${KEYBOARD[0]}" || true
  [ "$reply" = ok ] || e2e_fail "the virtual keyboard did not type $*: ${reply:-no answer}"
}

# ibus-chewing's engine opens an X display for its own keyboard state, as it finds one beside
# the Wayland session on a desktop (Xwayland); it gets an X server of its own, which nothing
# else in the session uses.
XSERVER_PID=""
start_engine_display() {
  local fifo=$E2E_TMP/displayfd number=""
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 320x240x24 3>"$fifo" >"$E2E_TMP/engine-xvfb.log" 2>&1 &
  XSERVER_PID=$!
  read -r -t "$E2E_START_BOUND" number <"$fifo" || true
  [ -n "$number" ] || e2e_fail "the engine's X server did not start: $(tail -n 5 "$E2E_TMP/engine-xvfb.log")"
  ENGINE_DISPLAY=:$number
}

e2e_main "$@"
if [ "$E2E_IME" = ibus ]; then
  start_engine_display
  DISPLAY=$ENGINE_DISPLAY e2e_start_ime ibus
  # Qt's ibus module finds the daemon through IBUS_ADDRESS: the address file it would look
  # for is named after the display.
  IBUS_ADDRESS=$(ibus address)
  export IBUS_ADDRESS
else
  e2e_start_ime fcitx5
fi
trap 'e2e_stop "$IBUS_MONITOR_PID" "$IME_PID" "$XSERVER_PID"; e2e_cleanup' EXIT

trials=${KEY_ORDER_TRIALS:-10}
rounds=${KEY_ORDER_ADDRESSES:-2}
folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"
start_again() {
  e2e_start_settled "$folder"
  expect_active
}
expect_active() { e2e_wait "$E2E_STEP_BOUND" ime_active_chewing || e2e_fail "Chewing is not active in the window"; }

# settled_reading: the boxes once nothing moves any more: the same texts, and no key newly
# taken by the input method, in two readings half a second apart. Each change is progress and
# is waited for; a window that never comes to rest fails with what it showed last. Sets
# READING (NAME=TEXT lines).
settled_reading() {
  local last="" state since now end=$(($(e2e_now) + 4 * E2E_STEP_BOUND * 1000))
  since=$(e2e_now)
  while :; do
    e2e_expect_running "while its boxes were read"
    state="$(ime_count)"$'\n'"$(e2e_a11y boxes)"
    now=$(e2e_now)
    if [ "$state" != "$last" ]; then
      last=$state since=$now
    elif [ $((now - since)) -ge 500 ]; then
      break
    fi
    [ "$now" -lt "$end" ] || e2e_fail "the boxes kept changing for $((4 * E2E_STEP_BOUND))s; last: $(tail -n +2 <<<"$state" | tr '\n' ' ')"
    sleep 0.1
  done
  READING=$(tail -n +2 <<<"$state")
}

wrong=0 right=0
# judge WHAT NAME=TEXT...: once settled, the boxes must hold these texts; a miss is counted and
# shown with the reading that was compared, and the run goes on. Fails on a miss.
judge() {
  local what=$1 wanted verdict=right
  shift
  settled_reading
  for wanted in "$@"; do grep -qxF "$wanted" <<<"$READING" || verdict=WRONG; done
  [ "$verdict" = right ] && right=$((right + 1)) || wrong=$((wrong + 1))
  e2e_log "$verdict: $what: $(grep -E "^(${names_pattern})=" <<<"$READING" | tr '\n' ' ')(wanted $*)"
  [ "$verdict" = right ]
}
names_pattern="CB_city|CB_Block|ED|CB_Address|Ed1|Ed2|Ed3|Ed4|Ed5|Ed6"
burst() {
  local delay=$1
  shift
  E2E_TYPE_DELAY=$delay e2e_key "$@"
}

# --- compose, Enter, Enter, the next key (as key_order.sh) -------------------------------------
# Each step starts from a fresh window after a wrong trial: keys in a wrong box would move the
# focus of the trials after it.
fresh=1
window_at() {
  [ "$fresh" -eq 1 ] || return 0
  [ -z "$E2E_APP_PID" ] || e2e_close_with_zero
  start_again
  e2e_key "$@"
  fresh=0
}
bare_step_into_a_combo() {
  local delay=$1 n
  for ((n = 1; n <= trials; n++)); do
    window_at Return Return
    e2e_expect_focus ED
    expect_active
    burst "$delay" c k 6 q u slash 6 Return Return x j 4 Return
    judge "ED then CB_Address at $delay ms, trial $n" ED=和平 CB_Address=路 || { fresh=1; continue; }
    burst 60 shift+Tab BackSpace Tab BackSpace shift+Tab
    e2e_expect_boxes "emptied for the next trial" ED= CB_Address=
  done
  e2e_close_with_zero
  fresh=1
}

bare_step_into_a_number_box() {
  local delay=$1 n
  for ((n = 1; n <= trials; n++)); do
    window_at Return Return Return
    e2e_expect_focus CB_Address
    expect_active
    burst "$delay" x j 4 Return Return 5 Return 7
    judge "CB_Address then Ed1 at $delay ms, trial $n" CB_Address=路 Ed1=5 Ed2=7 || { fresh=1; continue; }
    burst 60 BackSpace shift+Tab BackSpace shift+Tab BackSpace
    e2e_expect_boxes "emptied for the next trial" CB_Address= Ed1= Ed2=
  done
  e2e_close_with_zero
  fresh=1
}

for delay in 5 20; do
  bare_step_into_a_combo "$delay"
  bare_step_into_a_number_box "$delay"
done
e2e_log "the bare steps: $right right, $wrong wrong"

# --- whole addresses, each from the city box on in one burst at 20 ms a key ---------------------
source "$(dirname "$0")/addresses.sh"
n=0
for ((round = 1; round <= rounds; round++)); do
  for entry in "${addresses[@]}"; do
    n=$((n + 1))
    start_again
    # shellcheck disable=SC2086
    burst 20 ${entry%%|*}
    # shellcheck disable=SC2086
    judge "address $n" ${entry#*|} || true
    e2e_close_with_zero
  done
done
e2e_log "the bare steps and $n addresses: $right right, $wrong wrong"
[ "$wrong" -eq 0 ] || e2e_fail "$wrong of $((right + wrong)) steps and addresses left a key in the wrong box"
e2e_log "passed"
