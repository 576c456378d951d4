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
E2E_NAME=input-method-$E2E_IME E2E_LIMIT=200
[ "$E2E_IME" = fcitx5 ] && E2E_SERVER=${E2E_SERVER:-200} || E2E_SERVER=${E2E_SERVER:-230}
source "$(dirname "$0")/lib.sh"
e2e_main "$@"

# --- the input method -------------------------------------------------------------------------
# A fresh configuration every run (Chewing learns the phrases it is given).
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_CONFIG_HOME"
IME_PID=""
IBUS_MONITOR_PID=""
trap 'e2e_stop "$IBUS_MONITOR_PID" "$IME_PID"; e2e_cleanup' EXIT

# fcitx5: one group with the keyboard and Chewing, Chewing the default, and every new input
# context active at once. Only what a Qt program on X needs: the engine, the D-Bus front end,
# the X connection and the candidate window. The key trace tells when fcitx5 has taken a key.
start_fcitx5() {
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
  fcitx5 --disable=all --enable=chewing,keyboard,dbus,dbusfrontend,xcb,classicui --verbose=key_trace=5 \
    >"$E2E_TMP/fcitx5.log" 2>&1 &
  IME_PID=$!
  e2e_wait 20 ime_on_bus || e2e_fail "fcitx5 did not come on the session bus"
  export QT_IM_MODULE=fcitx
}
# Asked without starting anything: the bus would start a second fcitx5 for a plain call.
ime_on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q 'boolean true'
}

# ibus: its own bus (found by Qt through the address file under XDG_CONFIG_HOME), no panel,
# settings in memory, Chewing the engine of every input context.
start_ibus() {
  export GSETTINGS_BACKEND=memory
  ibus-daemon --panel=disable --replace >"$E2E_TMP/ibus.log" 2>&1 &
  IME_PID=$!
  e2e_wait 20 ibus_answers || e2e_fail "ibus-daemon did not answer"
  # What passes on ibus's bus tells when the engine has answered a key.
  stdbuf -oL dbus-monitor --address "$(ibus address)" >"$E2E_TMP/ibus-bus.log" 2>&1 &
  IBUS_MONITOR_PID=$!
  e2e_wait 10 grep -qs 'eavesdropping' "$E2E_TMP/ibus-bus.log" || e2e_fail "the bus monitor did not start"
  ibus engine chewing || e2e_fail "ibus has no Chewing engine"
  e2e_wait 10 grep -q 'member=GlobalEngineChanged' "$E2E_TMP/ibus-bus.log" ||
    e2e_fail "the bus monitor does not see the bus: $(head -c 600 "$E2E_TMP/ibus-bus.log")"
  export QT_IM_MODULE=ibus
}
ibus_answers() { ibus list-engine >/dev/null 2>&1; }
# The key events the daemon handed the engine and the engine has answered (press and release
# each count).
ibus_answered() {
  awk '/^method call .*interface=org.freedesktop.IBus.Engine; member=ProcessKeyEvent/ {
         if (match($0, / serial=[0-9]+/)) asked[substr($0, RSTART + 8, RLENGTH - 8)] = 1 }
       /^method return .*-> destination=org.freedesktop.DBus / {
         if (match($0, /reply_serial=[0-9]+/)) { r = substr($0, RSTART + 13, RLENGTH - 13); if (r in asked) { n++; delete asked[r] } } }
       END { print n + 0 }' "$E2E_TMP/ibus-bus.log"
}

# 2: an input context has the focus and its input method is active.
ime_active_chewing() {
  case $E2E_IME in
    fcitx5) [ "$(fcitx5-remote 2>/dev/null)" = 2 ] && [ "$(fcitx5-remote -n 2>/dev/null)" = chewing ] ;;
    ibus) [ "$(ibus engine 2>/dev/null)" = chewing ] ;;
  esac
}

# ime_keys KEY...: the keys, each pressed and released, then waits until the input method has
# taken the last one (it passes on the keys it does not use, in order): fcitx5's key trace
# counts the releases, ibus's bus the engine's answers to presses and releases.
ime_count() {
  case $E2E_IME in
    fcitx5) grep -c 'Release:1' "$E2E_TMP/fcitx5.log" || true ;;
    ibus) ibus_answered ;;
  esac
}
ime_taken() { [ "$(ime_count)" -ge "$1" ]; }
ime_keys() {
  local per_key=1
  [ "$E2E_IME" = fcitx5 ] || per_key=2
  local expected=$(($(ime_count) + per_key * $#))
  e2e_key "$@"
  e2e_wait 10 ime_taken "$expected" || e2e_fail "$E2E_IME did not take the keys $*"
}

case $E2E_IME in
  fcitx5) start_fcitx5 ;;
  ibus) start_ibus ;;
  *) e2e_fail "unknown input method $E2E_IME" ;;
esac

# --- the program --------------------------------------------------------------------------------
folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"
start_again() {
  e2e_start_settled "$folder"
  e2e_wait 10 ime_active_chewing || e2e_fail "Chewing is not active in the window"
}
start_again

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

e2e_close_with_zero
e2e_log "a whole address typed and copied"

# --- as Chewing spells ------------------------------------------------------------------------
commits_seen() { grep -c 'member=CommitText' "$E2E_TMP/ibus-bus.log" || true; }
commits_more_than() { [ "$(commits_seen)" -gt "$1" ]; }

# Chewing's first choice for ㄊㄞˊㄅㄟˇ is 台北, where the list writes 臺北市.
start_again
ime_keys w 9 6 1 o 3 Return
expect_boxes "committing 台北" CB_city=台北市 Ed6=台北市
e2e_wait 10 lists_are 'CB_city=22 CB_Block=12 CB_Address=0' || e2e_fail "lists after 台北: $(e2e_a11y count)"
e2e_key Return
e2e_expect_focus CB_Block
ime_keys 5 j slash space 5 slash 4 Return
expect_boxes "committing 中正" CB_Block=中正區 Ed6=台北市中正區
roads_listed() { ! e2e_a11y count | grep -q 'CB_Address=0$'; }
e2e_wait 10 roads_listed || e2e_fail "no roads for 台北市 中正區: $(e2e_a11y count)"
e2e_key Return
e2e_expect_focus ED

# 光 composed in the village box, then a click into the city box: the composition ends in the
# village box (or is dropped), never in the city box.
[ "$E2E_IME" != ibus ] || commits_before=$(commits_seen)
ime_keys e j semicolon space
xdotool mousemove --window "$E2E_FORM" 145 31 click 1
e2e_expect_focus CB_city "the click into the city box"
# ibus sends its own late commit of the composition after the move: wait for it to pass.
[ "$E2E_IME" != ibus ] || e2e_wait 5 commits_more_than "$commits_before" || true
ended_in_its_box() {
  boxes_are CB_city=台北市 CB_Block=中正區 ED=光 Ed6=台北市中正區光村 ||
    boxes_are CB_city=台北市 CB_Block=中正區 ED= Ed6=台北市中正區
}
e2e_wait 10 ended_in_its_box || e2e_fail "after the click: $(e2e_a11y boxes | tr '\n' ' ')"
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
