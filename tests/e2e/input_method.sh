#!/usr/bin/env bash
# A clerk types a whole address through a real input method, as clerks in Taiwan do: fcitx5
# or ibus, with Chewing (Zhuyin) on from the start, keys in the standard Zhuyin layout,
# compositions committed with Enter. What is committed completes the combo boxes as typed
# characters do, in the forms Chewing offers (台北 for the list's 臺北市); a composition
# changes nothing until then and ends in the box it was typed in, even when a click moves the
# focus; the number boxes take the keyboard's digits directly, and Enter moves on at once. The
# address line is copied at the end. Last, the window is closed with a composition open in
# each box that takes one: the program ends with 0.
#   input_method.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR [fcitx5|ibus]
set -euo pipefail
E2E_IME=${4:-fcitx5}
E2E_NAME=input-method-$E2E_IME
[ "$E2E_IME" = fcitx5 ] && E2E_SERVER=${E2E_SERVER:-200} || E2E_SERVER=${E2E_SERVER:-230}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ime_lib.sh"
e2e_main "$@"
e2e_start_ime "$E2E_IME" xcb classicui

# --- the program --------------------------------------------------------------------------------
folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"
start_again() {
  e2e_start_settled "$folder"
  e2e_wait "$E2E_STEP_BOUND" ime_active_chewing || e2e_fail "Chewing is not active in the window"
}
start_again

lists_are() { [ "$(e2e_a11y count)" = "$1" ]; }
# copy_selection TEXT: Ctrl+Insert copies what the focused box has selected.
copy_selection() {
  e2e_key ctrl+Insert
  e2e_wait "$E2E_STEP_BOUND" e2e_clipboard_is "$1" || e2e_fail "the box has '$(e2e_clipboard)' selected, not '$1'"
}

# 新 is the second candidate of ㄒㄧㄣ (the first is 心), 北 the first of ㄅㄟˇ.
ime_keys v u p space Down 2 1 o 3
e2e_expect_boxes "composing 新北" CB_city= Ed6=
ime_keys Return
e2e_expect_boxes "committing 新北" CB_city=新北市 Ed6=新北市
e2e_expect_focus CB_city "the Enter that commits"
copy_selection '市'
e2e_wait "$E2E_STEP_BOUND" lists_are 'CB_city=22 CB_Block=29 CB_Address=0' || e2e_fail "lists after 新北: $(e2e_a11y count)"
e2e_key Return
e2e_expect_focus CB_Block "Enter with nothing composed"

# Back into the city box, whose whole text is selected: a composition there changes nothing,
# and Escape, which cancels it, leaves the box as it was.
e2e_key shift+Tab
e2e_expect_focus CB_city
copy_selection '新北市'
ime_keys v
e2e_expect_boxes "composing ㄒ over the selection" CB_city=新北市 Ed6=新北市
lists_are 'CB_city=22 CB_Block=29 CB_Address=0' || e2e_fail "composing changed the lists: $(e2e_a11y count)"
ime_keys Escape
e2e_expect_boxes "cancelling ㄒ" CB_city=新北市 Ed6=新北市
copy_selection '新北市'
lists_are 'CB_city=22 CB_Block=29 CB_Address=0' || e2e_fail "cancelling changed the lists: $(e2e_a11y count)"
e2e_key Return
e2e_expect_focus CB_Block

# 板橋 completes to 板橋區 and lists its roads.
ime_keys 1 0 3 f u l 6 Return
e2e_expect_boxes "committing 板橋" CB_Block=板橋區
e2e_expect_focus CB_Block
e2e_key Return
e2e_expect_focus ED
ime_keys 5 j slash space g 0 space Return
e2e_expect_boxes "committing 中山" ED=中山
e2e_key Return
e2e_expect_focus CB_Address
ime_keys 5 j slash space 5 slash 4 Return
e2e_expect_boxes "committing 中正" CB_Address=中正路
e2e_key Return
e2e_expect_focus Ed1

# Chewing is still on, but the number boxes keep it out: 1 o 3 would compose 北; here the
# digits go in, o is dropped, and each Enter moves on at once.
boxes=(Ed1 Ed2 Ed3 Ed4 Ed5 Ed6)
typed=("5" "3" "1 o 2" "4" "1")
for i in 0 1 2 3 4; do
  # shellcheck disable=SC2086
  e2e_key ${typed[i]} Return
  e2e_expect_focus "${boxes[i + 1]}" "Enter in ${boxes[i]}"
done
line='新北市板橋區中山村中正路5巷3弄12號4樓之1'
e2e_expect_boxes "the number boxes" Ed1=5 Ed3=12 Ed5=1 "Ed6=$line"
copy_selection "$line"
e2e_log "copied: $(e2e_clipboard)"

e2e_close_with_zero
e2e_log "a whole address typed and copied"

# --- as Chewing spells ------------------------------------------------------------------------
commits_seen() { grep -c 'member=CommitText' "$E2E_TMP/ibus-bus.log" || true; }
commits_more_than() { [ "$(commits_seen)" -gt "$1" ]; }

# Chewing's first choice for ㄊㄞˊㄅㄟˇ is 台北, where the list writes 臺北市.
start_again
ime_keys w 9 6 1 o 3 Return
e2e_expect_boxes "committing 台北" CB_city=台北市 Ed6=台北市
e2e_wait "$E2E_STEP_BOUND" lists_are 'CB_city=22 CB_Block=12 CB_Address=0' || e2e_fail "lists after 台北: $(e2e_a11y count)"
e2e_key Return
e2e_expect_focus CB_Block
ime_keys 5 j slash space 5 slash 4 Return
e2e_expect_boxes "committing 中正" CB_Block=中正區 Ed6=台北市中正區
roads_listed() { ! e2e_a11y count | grep -q 'CB_Address=0$'; }
e2e_wait "$E2E_STEP_BOUND" roads_listed || e2e_fail "no roads for 台北市 中正區: $(e2e_a11y count)"
e2e_key Return
e2e_expect_focus ED

# 光 composed in the village box, then a click into the city box: the composition ends in the
# village box (or is dropped), never in the city box.
[ "$E2E_IME" != ibus ] || commits_before=$(commits_seen)
ime_keys e j semicolon space
xdotool mousemove --window "$E2E_FORM" 145 31 click 1
e2e_expect_focus CB_city "the click into the city box"
# ibus sends its own late commit of the composition after the move: wait for it to pass.
if [ "$E2E_IME" = ibus ] && ! e2e_wait "$E2E_STEP_BOUND" commits_more_than "$commits_before"; then
  e2e_log "ibus sent no late commit within ${E2E_STEP_BOUND}s"
fi
ended_in_its_box() {
  e2e_boxes_are CB_city=台北市 CB_Block=中正區 ED=光 Ed6=台北市中正區光村 ||
    e2e_boxes_are CB_city=台北市 CB_Block=中正區 ED= Ed6=台北市中正區
}
e2e_wait "$E2E_STEP_BOUND" ended_in_its_box || e2e_fail "after the click: $(e2e_a11y boxes | tr '\n' ' ')"
e2e_close_with_zero "after the click"
e2e_log "台北 and 中正 completed; a composition left by a click ended in its box"

# Closed with a composition open (ㄓㄨ) in each box that takes one, reached with Enter.
enters=(0 1 2 3 9)
names=(CB_city CB_Block ED CB_Address Ed6)
for i in "${!names[@]}"; do
  start_again
  for ((n = 0; n < enters[i]; n++)); do e2e_key Return; done
  e2e_expect_focus "${names[i]}"
  ime_keys 5 j
  e2e_close_with_zero "closed while composing in ${names[i]}"
done
e2e_log "closed with a composition open in each box: exit code 0 each time"
e2e_log "passed"
