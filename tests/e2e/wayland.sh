#!/usr/bin/env bash
# The real program as a native Wayland client (Qt's Wayland platform) in sway, headless: a
# clerk types a whole address with Enter between the boxes, copies the address line and reads
# it back from the Wayland clipboard, then closes the window; a broken database file shows its
# error boxes, each closed with Enter; and fcitx5 with Chewing, through Qt's fcitx module, types
# 新竹 into the city box, which completes it.
#   wayland.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR
set -euo pipefail
E2E_NAME=wayland
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wayland_lib.sh"
source "$(dirname "$0")/ime_lib.sh"
e2e_main "$@"

start_window() {
  E2E_TEXTS=()
  e2e_start_program "$@"
  # The boxes of a failed start come before the window does.
  e2e_settle 1
}

expect_closed_cleanly() {
  e2e_close_with_zero
  e2e_log "closed, exit code 0"
}

# --- a whole address, with the shipped database ----------------------------------------------
folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"
start_window "$folder"
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "the start showed ${#E2E_TEXTS[@]} message box(es)"
[ "$(e2e_title "$E2E_FORM")" = Form1 ] || e2e_fail "the window is titled '$(e2e_title "$E2E_FORM")'"
e2e_expect_focus CB_city "at the start"

# One sequence: prefixes that the combo boxes complete, the numbers, Enter after each box.
e2e_send -d "$E2E_TYPE_DELAY" 宜蘭 -k Return 礁溪 -k Return 玉田 -k Return 中山路２ -k Return \
  5 -k Return 3 -k Return 12 -k Return 4 -k Return 1 -k Return
e2e_expect_focus Ed6 "after the whole address"
line='宜蘭縣礁溪鄉玉田村中山路２段5巷3弄12號4樓之1'
e2e_expect_boxes "the whole address" CB_city=宜蘭縣 CB_Block=礁溪鄉 CB_Address=中山路２段 "Ed6=$line"
# Entering Ed6 selected its text: Ctrl+Insert copies the whole line.
e2e_key ctrl+Insert
e2e_wait "$E2E_STEP_BOUND" e2e_clipboard_is "$line" || e2e_fail "the clipboard holds '$(e2e_clipboard)', not '$line'"
e2e_log "copied: $(e2e_clipboard)"
expect_closed_cleanly

# --- a broken file ---------------------------------------------------------------------------
# The first page of the sample only: the driver finds no tables in it.
folder=$(e2e_folder broken)
head -c 4096 "$E2E_SOURCE/data/commondb1.mdb" >"$folder/commondb1.mdb"
start_window "$folder"
[ ${#E2E_TEXTS[@]} -eq 2 ] || e2e_fail "the broken file showed ${#E2E_TEXTS[@]} message box(es), not 2"
damaged="Cannot open data source '6693ddfc': the database file $folder/commondb1.mdb is damaged: the driver finds no tables in it."
[ "${E2E_TEXTS[0]}" = "$damaged" ] || e2e_fail "first box: ${E2E_TEXTS[0]}"
[ "${E2E_TEXTS[1]}" = "Qy1: $damaged" ] || e2e_fail "second box: ${E2E_TEXTS[1]}"
expect_closed_cleanly

# --- an input method -------------------------------------------------------------------------
# fcitx5 with Chewing on from the start, as in the X session's test; Qt's fcitx module talks to
# it over D-Bus, so no Wayland input-method protocol is involved.
e2e_start_ime fcitx5

folder=$(e2e_folder input-method)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"
start_window "$folder"
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "the start showed ${#E2E_TEXTS[@]} message box(es)"
e2e_expect_focus CB_city "at the start"
e2e_wait "$E2E_STEP_BOUND" ime_active_chewing || e2e_fail "Chewing is not active in the window: $(fcitx5-remote) $(fcitx5-remote -n)"

# ㄒㄧㄣ ㄓㄨˊ: Chewing makes the phrase 新竹 of them; the composition changes no box.
ime_keys v u p space 5 j 6
e2e_expect_boxes "composing 新竹" CB_city= Ed6=
ime_keys Return
e2e_wait "$E2E_STEP_BOUND" eval 'e2e_boxes_are "CB_city=新竹市" || e2e_boxes_are "CB_city=新竹縣"' ||
  e2e_fail "committing 新竹: the boxes hold $(e2e_a11y boxes | tr '\n' ' ')"
city=$(e2e_a11y boxes | sed -n 's/^CB_city=//p')
e2e_expect_boxes "committing 新竹" "Ed6=$city"
e2e_log "新竹 through Chewing completed to $city"
expect_closed_cleanly
e2e_log "passed"
