#!/usr/bin/env bash
# Every key in the box it was typed for, typed as fast as a clerk types in a burst through a
# real input method: a word composed and committed with Enter, Enter again to move on, and the
# next box's keys at once, into a box that takes the input method and into a number box that
# does not; then whole addresses on the national sample, each box read back. The keys come
# in one xdotool call each, so that they reach the X server at the given pace whatever the
# program and the input method are doing.
#   key_order.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR fcitx5|ibus [loaded]
# loaded: a CPU hog on every core for the whole run, at the program's own priority, as on a
# terminal server many clerks share: lookups take longer, and the keys wait behind them.
# Settings: KEY_ORDER_TRIALS (10) trials of each step, at 5 and at 20 ms a key;
# KEY_ORDER_ADDRESSES (2) rounds of the addresses at 20 ms a key.
set -euo pipefail
E2E_IME=${4:?usage: $0 PROJECT1 SETUP_LIBRARY SOURCE_DIR fcitx5|ibus [loaded]}
LOADED=${5:-}
E2E_NAME=key-order-$E2E_IME${LOADED:+-loaded} E2E_LIMIT=${KEY_ORDER_LIMIT:-1800}
[ "$E2E_IME" = fcitx5 ] && E2E_SERVER=${E2E_SERVER:-260} || E2E_SERVER=${E2E_SERVER:-290}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ime_lib.sh"
source "$(dirname "$0")/key_lib.sh"
e2e_main "$@"
key_start_ime "$E2E_IME" "$LOADED"

trials=${KEY_ORDER_TRIALS:-10}
rounds=${KEY_ORDER_ADDRESSES:-2}
folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"
start_again() {
  e2e_start_settled "$folder"
  key_expect_ime
}

# --- compose, Enter, Enter, the next key --------------------------------------------------------
# The focus in the village box, emptied; 和平 composed and committed, Enter on to the road box,
# 路 composed and committed there. The road box is emptied first, from the village box on.
bare_step_into_a_combo() {
  local delay=$1 n
  start_again
  e2e_key Return Return
  e2e_expect_focus ED
  for ((n = 1; n <= trials; n++)); do
    key_expect_ime
    burst "$delay" c k 6 q u slash 6 Return Return x j 4 Return
    judge "ED then CB_Address at $delay ms, trial $n" ED=和平 CB_Address=路
    burst 60 shift+Tab BackSpace Tab BackSpace shift+Tab
    e2e_expect_boxes "emptied for the next trial" ED= CB_Address=
  done
  e2e_close_with_zero
}

# The focus in the road box; 路 committed, Enter on to the lane box, which takes no input
# method: the digit right after the move is the lane's.
bare_step_into_a_number_box() {
  local delay=$1 n
  start_again
  e2e_key Return Return Return
  e2e_expect_focus CB_Address
  for ((n = 1; n <= trials; n++)); do
    key_expect_ime
    burst "$delay" x j 4 Return Return 5 Return 7
    judge "CB_Address then Ed1 at $delay ms, trial $n" CB_Address=路 Ed1=5 Ed2=7
    burst 60 BackSpace shift+Tab BackSpace shift+Tab BackSpace
    e2e_expect_boxes "emptied for the next trial" CB_Address= Ed1= Ed2=
  done
  e2e_close_with_zero
}

for delay in 5 20; do
  bare_step_into_a_combo "$delay"
  bare_step_into_a_number_box "$delay"
done
e2e_log "the bare steps: $right right, $wrong wrong"

# --- whole addresses ----------------------------------------------------------------------------
type_addresses() {
  local round entry keys wanted n=0
  for ((round = 1; round <= rounds; round++)); do
    for entry in "${addresses[@]}"; do
      n=$((n + 1))
      keys=${entry%%|*}
      wanted=${entry#*|}
      start_again
      key_expect_ime
      # shellcheck disable=SC2086
      burst 20 $keys
      # shellcheck disable=SC2086
      judge "address $n" $wanted
      e2e_close_with_zero
    done
  done
}
type_addresses
e2e_log "the bare steps and $((rounds * ${#addresses[@]})) addresses: $right right, $wrong wrong"
[ "$wrong" -eq 0 ] || e2e_fail "$wrong of $((right + wrong)) steps and addresses left a key in the wrong box"
e2e_log "passed"
