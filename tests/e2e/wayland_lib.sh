# The helpers of lib.sh for a native Wayland session, sourced after it by a Wayland test: sway
# with its headless backend as the compositor (E2E_DESKTOP=wayland), its IPC for the windows,
# their titles and the focus, wtype for the keys and wl-clipboard for the clipboard. The
# accessibility bus and a11y.py work as in the X session.

E2E_DESKTOP=wayland
E2E_QPA=wayland
E2E_KEYBOARD_PID=""

e2e_skip() {
  e2e_log "SKIP: $*"
  exit 77
}

e2e_sway() { timeout 10 swaymsg -s "$SWAYSOCK" "$@"; }
e2e_sway_ready() {
  local socket
  for socket in "$E2E_SWAY_DIR"/wayland-[0-9]*; do
    [ -S "$socket" ] && WAYLAND_DISPLAY=$socket && break
  done
  for socket in "$E2E_SWAY_DIR"/sway-ipc.*.sock; do
    [ -S "$socket" ] && SWAYSOCK=$socket && break
  done
  [ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${SWAYSOCK:-}" ] && e2e_sway -t get_version >/dev/null 2>&1
}

# sway refuses to run as root: as root, it runs as the user nobody, in a folder of its own that
# the clients, still root, reach through the absolute path of its socket.
e2e_start_desktop() {
  local as_user=()
  E2E_SWAY_DIR=$E2E_TMP/sway
  mkdir -m 700 "$E2E_SWAY_DIR"
  cat >"$E2E_SWAY_DIR/config" <<'CONFIG'
xwayland disable
output HEADLESS-1 resolution 1024x768
CONFIG
  if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chmod 711 "$E2E_TMP"
    chown -R nobody:nogroup "$E2E_SWAY_DIR"
    "${as_user[@]}" true 2>/dev/null || e2e_skip "sway needs an ordinary user, and setpriv cannot become nobody here"
  fi
  unset WAYLAND_DISPLAY SWAYSOCK
  env HOME="$E2E_SWAY_DIR" XDG_RUNTIME_DIR="$E2E_SWAY_DIR" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman "${as_user[@]}" sway -c "$E2E_SWAY_DIR/config" >"$E2E_TMP/sway.log" 2>&1 &
  E2E_WM_PID=$!
  e2e_await_start "sway (its Wayland and IPC sockets answering)" "$E2E_WM_PID" "$E2E_TMP/sway.log" e2e_sway_ready
  export WAYLAND_DISPLAY SWAYSOCK
  e2e_start_keyboard
  e2e_start_a11y_bus
}

# A headless seat has no keyboard: each wtype call would bring one and take it away again, and
# Qt, seeing the seat's keyboard come and go, deactivates the window between the calls and drops
# the first key of each. One virtual keyboard stays for the whole session, as a desktop's does;
# each wtype call adds its own beside it.
e2e_seat_has_keyboard() { e2e_sway -t get_seats -r 2>/dev/null | jq -e '.[0].capabilities | . % 4 >= 2' >/dev/null; }
e2e_start_keyboard() {
  wtype -s $((E2E_LIMIT * 1000)) &
  E2E_KEYBOARD_PID=$!
  e2e_await_start "the virtual keyboard (wtype)" "$E2E_KEYBOARD_PID" /dev/null e2e_seat_has_keyboard
}

e2e_cleanup() { e2e_stop "$E2E_APP_PID" "$E2E_KEYBOARD_PID" "$E2E_WM_PID"; }

# The program's windows: "ID FOCUSED TITLE", one a line.
e2e_views() {
  e2e_sway -t get_tree -r 2>/dev/null |
    jq -r --argjson pid "${E2E_APP_PID:-0}" '.. | objects | select(has("app_id") and .pid == $pid) | "\(.id) \(.focused) \(.name)"'
}
e2e_visible() { e2e_views | awk -v re="$1" '{ id = $1; $1 = $2 = ""; sub(/^  /, ""); if ($0 ~ re) print id }'; }
e2e_focus() { e2e_views | awk '$2 == "true" { print $1 }'; }
e2e_title() { e2e_views | awk -v id="$1" '$1 == id { $1 = $2 = ""; sub(/^  /, ""); print }'; }

# e2e_send WTYPE_ARGUMENT...: one sequence of keys and texts, in one wtype call.
e2e_send() { timeout 60 wtype "$@"; }
e2e_type() { e2e_send -d "$E2E_TYPE_DELAY" "$1"; }
# e2e_key KEY...: keys as xdotool names them (Return, shift+Tab, ctrl+Insert), in one sequence.
e2e_key() {
  local args=() key mods mod
  for key in "$@"; do
    mods=()
    while [[ $key == *+?* ]]; do
      mods+=("${key%%+*}")
      key=${key#*+}
    done
    for mod in "${mods[@]}"; do args+=(-M "$mod"); done
    args+=(-k "$key")
    for mod in "${mods[@]}"; do args+=(-m "$mod"); done
  done
  e2e_send "${args[@]}"
}

e2e_clipboard() { timeout 10 wl-paste -n 2>/dev/null || true; }

# e2e_dismiss_box: as lib.sh's, with the compositor's focus and title. Sets E2E_BOX_TEXT.
e2e_dismiss_box() {
  local box
  box=$(e2e_boxes | head -n1)
  [ -n "$box" ] || e2e_fail "no message box to dismiss"
  if ! e2e_wait 5 e2e_focus_is "$box"; then
    e2e_sway "[con_id=$box] focus" >/dev/null || true
    e2e_wait "$E2E_STEP_BOUND" e2e_focus_is "$box" || e2e_fail "the message box did not get the focus within ${E2E_STEP_BOUND}s"
  fi
  E2E_BOX_TEXT="(text not readable)"
  if e2e_wait "$E2E_STEP_BOUND" e2e_alert_text_once; then
    E2E_BOX_TEXT=$(head -n1 <<<"$E2E_A11Y_OUT")
  fi
  [ "$(e2e_title "$box")" = Project1 ] || e2e_fail "the box is titled '$(e2e_title "$box")', not Project1"
  e2e_key Return
  e2e_wait "$E2E_STEP_BOUND" e2e_window_gone "$box" '^Project1$' ||
    e2e_fail "Return did not close the message box within ${E2E_STEP_BOUND}s"
}

# e2e_request_close: the compositor asks the window to close, as a close button or the
# desktop's close shortcut does.
e2e_request_close() { e2e_sway "[con_id=$E2E_FORM] kill" >/dev/null || e2e_fail "sway could not ask the window to close"; }

e2e_dump_state() {
  [ -n "${E2E_TMP:-}" ] && [ -n "${SWAYSOCK:-}" ] || return 0
  echo "--- windows (id, focused, title):"
  e2e_views || true
  e2e_dump_program_state
  echo "--- sway:"
  tail -n 10 "$E2E_TMP/sway.log"
  if command -v grim >/dev/null; then
    grim "$E2E_TMP/../project1-e2e-failure-$$.png" 2>/dev/null &&
      echo "--- screenshot: $E2E_TMP/../project1-e2e-failure-$$.png"
  fi
}
