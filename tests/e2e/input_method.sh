#!/usr/bin/env bash
# A clerk types a whole address through a real input method, as clerks in Taiwan do: fcitx5
# with Chewing (Zhuyin) on from the start, keys in the standard Zhuyin layout, compositions
# committed with Enter. What is committed completes the combo boxes as typed characters do;
# a composition changes nothing until then; the number boxes take the keyboard's digits
# directly, and Enter moves on at once. The address line is copied at the end.
#   input_method.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR
set -euo pipefail
E2E_NAME=input-method E2E_LIMIT=150 E2E_SERVER=${E2E_SERVER:-200}
source "$(dirname "$0")/lib.sh"
e2e_main "$@"

# --- the input method -------------------------------------------------------------------------
# A fresh configuration every run (Chewing learns the phrases it is given): one group with the
# keyboard and Chewing, Chewing the default, and every new input context active at once.
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_CONFIG_HOME/fcitx5"
cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=chewing

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=chewing
Layout=

[GroupOrder]
0=Default
PROFILE
printf '[Behavior]\nActiveByDefault=True\n' >"$XDG_CONFIG_HOME/fcitx5/config"

# Only what a Qt program on X needs: the engine, the D-Bus front end, the X connection and the
# candidate window. The key trace tells when fcitx5 has taken a key.
fcitx5 --disable=all --enable=chewing,keyboard,dbus,dbusfrontend,xcb,classicui --verbose=key_trace=5 \
  >"$E2E_TMP/fcitx5.log" 2>&1 &
IME_PID=$!
trap 'kill "$IME_PID" 2>/dev/null; wait "$IME_PID" 2>/dev/null; e2e_cleanup' EXIT

# Asked without starting anything: the bus would start a second fcitx5 for a plain call.
ime_on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q 'boolean true'
}
e2e_wait 20 ime_on_bus || e2e_fail "fcitx5 did not come on the session bus"
# 2: an input context has the focus and its input method is active.
ime_active_chewing() { [ "$(fcitx5-remote 2>/dev/null)" = 2 ] && [ "$(fcitx5-remote -n 2>/dev/null)" = chewing ]; }

# ime_keys KEY...: the keys, each pressed and released, then waits until fcitx5 has taken the
# release of the last one (it passes on the keys it does not use, in order).
ime_releases() { grep -c 'Release:1' "$E2E_TMP/fcitx5.log" || true; }
ime_taken() { [ "$(ime_releases)" -ge "$1" ]; }
ime_keys() {
  local expected=$(($(ime_releases) + $#))
  e2e_key "$@"
  e2e_wait 10 ime_taken "$expected" || e2e_fail "fcitx5 did not take the keys $*"
}

# --- the program --------------------------------------------------------------------------------
export QT_IM_MODULE=fcitx
folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"
E2E_TEXTS=()
e2e_start_program "$folder"
e2e_wait 30 e2e_find_form || e2e_fail "no window titled Form1 appeared"
e2e_settle 1
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "the start showed ${#E2E_TEXTS[@]} message box(es)"
e2e_expect_focus CB_city "at the start"
e2e_wait 10 ime_active_chewing || e2e_fail "Chewing is not active in the window: $(fcitx5-remote) $(fcitx5-remote -n)"

# expect_boxes WHAT NAME=TEXT...: the boxes must come to hold these texts (read in one go).
boxes_are() {
  local shown wanted
  shown=$(e2e_a11y boxes) || return 1
  for wanted in "$@"; do grep -qxF "$wanted" <<<"$shown" || return 1; done
}
expect_boxes() {
  local what=$1
  shift
  e2e_wait 10 boxes_are "$@" || e2e_fail "$what: the boxes hold $(e2e_a11y boxes | tr '\n' ' '), not $*"
}
lists_are() { [ "$(e2e_a11y count)" = "$1" ]; }
# copy_selection TEXT: Ctrl+Insert copies what the focused box has selected.
copy_selection() {
  e2e_key ctrl+Insert
  e2e_wait 10 e2e_clipboard_is "$1" || e2e_fail "the box has '$(e2e_clipboard)' selected, not '$1'"
}

# 新 is the second candidate of ㄒㄧㄣ (the first is 心), 北 the first of ㄅㄟˇ.
ime_keys v u p space Down 2 1 o 3
expect_boxes "composing 新北" CB_city= Ed6=
ime_keys Return
expect_boxes "committing 新北" CB_city=新北市 Ed6=新北市
e2e_expect_focus CB_city "the Enter that commits"
copy_selection '市'
e2e_wait 10 lists_are 'CB_city=22 CB_Block=29 CB_Address=0' || e2e_fail "lists after 新北: $(e2e_a11y count)"
e2e_key Return
e2e_expect_focus CB_Block "Enter with nothing composed"

# Back into the city box, whose whole text is selected: a composition there changes nothing,
# and Escape, which cancels it, leaves the box as it was.
e2e_key shift+Tab
e2e_expect_focus CB_city
copy_selection '新北市'
ime_keys v
expect_boxes "composing ㄒ over the selection" CB_city=新北市 Ed6=新北市
lists_are 'CB_city=22 CB_Block=29 CB_Address=0' || e2e_fail "composing changed the lists: $(e2e_a11y count)"
ime_keys Escape
expect_boxes "cancelling ㄒ" CB_city=新北市 Ed6=新北市
copy_selection '新北市'
lists_are 'CB_city=22 CB_Block=29 CB_Address=0' || e2e_fail "cancelling changed the lists: $(e2e_a11y count)"
e2e_key Return
e2e_expect_focus CB_Block

# 板橋 completes to 板橋區 and lists its roads.
ime_keys 1 0 3 f u l 6 Return
expect_boxes "committing 板橋" CB_Block=板橋區
e2e_expect_focus CB_Block
e2e_key Return
e2e_expect_focus ED
ime_keys 5 j slash space g 0 space Return
expect_boxes "committing 中山" ED=中山
e2e_key Return
e2e_expect_focus CB_Address
ime_keys 5 j slash space 5 slash 4 Return
expect_boxes "committing 中正" CB_Address=中正路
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
expect_boxes "the number boxes" Ed1=5 Ed3=12 Ed5=1 "Ed6=$line"
copy_selection "$line"
e2e_log "copied: $(e2e_clipboard)"

E2E_TEXTS=()
e2e_close_program
[ "$E2E_EXIT" -eq 0 ] || e2e_fail "Project1 exited with $E2E_EXIT after the close request"
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "closing showed a message box"
e2e_log "passed"
