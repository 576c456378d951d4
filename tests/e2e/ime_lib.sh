# The input methods the tests type through, sourced after lib.sh and started inside the
# session: fcitx5 or ibus, each with Chewing on from the start and a fresh configuration (Chewing
# learns the phrases it is given).
#   e2e_start_ime fcitx5|ibus [FCITX5_ADDON...]   sets E2E_IME and QT_IM_MODULE
# fcitx5 runs only its engine and D-Bus front end, and the addons given (the X connection and
# the candidate window for an X session).

IME_PID=""
IBUS_MONITOR_PID=""

e2e_start_ime() {
  E2E_IME=$1
  shift
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  mkdir -p "$XDG_CONFIG_HOME"
  trap 'e2e_stop "$IBUS_MONITOR_PID" "$IME_PID"; e2e_cleanup' EXIT
  case $E2E_IME in
    fcitx5) start_fcitx5 "$@" ;;
    ibus) start_ibus ;;
    *) e2e_fail "unknown input method $E2E_IME" ;;
  esac
}

# fcitx5: one group with the keyboard and Chewing, Chewing the default, and every new input
# context active at once. The key trace tells when fcitx5 has taken a key.
start_fcitx5() {
  local addons=chewing,keyboard,dbus,dbusfrontend addon
  for addon in "$@"; do addons+=,$addon; done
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
  fcitx5 --disable=all --enable="$addons" --verbose=key_trace=5 >"$E2E_TMP/fcitx5.log" 2>&1 &
  IME_PID=$!
  e2e_await_start "fcitx5 (its name on the session bus)" "$IME_PID" "$E2E_TMP/fcitx5.log" ime_on_bus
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
  e2e_await_start "ibus-daemon (answering on its bus)" "$IME_PID" "$E2E_TMP/ibus.log" ibus_answers
  # What passes on ibus's bus tells when the engine has answered a key.
  stdbuf -oL dbus-monitor --address "$(ibus address)" >"$E2E_TMP/ibus-bus.log" 2>&1 &
  IBUS_MONITOR_PID=$!
  e2e_await_start "the bus monitor" "$IBUS_MONITOR_PID" "$E2E_TMP/ibus-bus.log" grep -qs 'eavesdropping' "$E2E_TMP/ibus-bus.log"
  ibus engine chewing || e2e_fail "ibus has no Chewing engine"
  e2e_wait "$E2E_STEP_BOUND" grep -q 'member=GlobalEngineChanged' "$E2E_TMP/ibus-bus.log" ||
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
  e2e_wait "$E2E_STEP_BOUND" ime_taken "$expected" || e2e_fail "$E2E_IME did not take the keys $* within ${E2E_STEP_BOUND}s"
}
