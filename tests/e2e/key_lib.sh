# What the key order tests share, sourced after lib.sh and ime_lib.sh: each step's verdict, read
# once the window has settled, and the input method's state before a step counts.
#   judge WHAT NAME=TEXT...    counts the step right or wrong (right, wrong) and shows a wrong one
#   key_expect_ime             Chewing must be active for the focused box
#   key_start_ime IME [loaded] the input method on X, with loaded a CPU hog on every core beside it

# A reading that holds what is wanted is taken once it has stayed so for KEY_QUIET_MS; one that
# does not, once neither it nor the input method's count of answered keys has changed for
# KEY_STILL_MS (longer than a hold may wait for its marker). Any change starts the wait again:
# the wait follows progress, and fails only when the boxes keep changing for KEY_CHANGING_S.
KEY_QUIET_MS=${KEY_QUIET_MS:-500}
KEY_STILL_MS=${KEY_STILL_MS:-5000}
KEY_CHANGING_S=${KEY_CHANGING_S:-120}

right=0 wrong=0

key_reading_holds() {
  local shown=$1 wanted
  shift
  for wanted in "$@"; do grep -qxF "$wanted" <<<"$shown" || return 1; done
}

# key_settle NAME=TEXT...: sets KEY_READING to the boxes once they have settled; KEY_READ names
# another command to read them with (one that adds the focus, say).
key_read_boxes() { e2e_a11y boxes; }
key_settle() {
  local last="" last_count="" reading count now since quiet end
  since=$(e2e_now)
  end=$((since + KEY_CHANGING_S * 1000))
  while :; do
    reading=$("${KEY_READ:-key_read_boxes}") || e2e_fail "the boxes could not be read"
    count=$(ime_count)
    now=$(e2e_now)
    if [ "$reading" != "$last" ] || [ "$count" != "$last_count" ]; then
      last=$reading last_count=$count since=$now
    fi
    quiet=$KEY_STILL_MS
    key_reading_holds "$reading" "$@" && quiet=$KEY_QUIET_MS
    [ $((now - since)) -lt "$quiet" ] || break
    [ "$now" -lt "$end" ] || e2e_fail "the boxes kept changing for ${KEY_CHANGING_S}s; last: $(tr '\n' ' ' <<<"$reading")"
    sleep "$E2E_POLL"
  done
  KEY_READING=$last
}

# judge WHAT NAME=TEXT...: the settled boxes must hold these texts; the reading judged is the
# one shown.
judge() {
  local what=$1
  shift
  key_settle "$@"
  if key_reading_holds "$KEY_READING" "$@"; then
    right=$((right + 1))
  else
    wrong=$((wrong + 1))
    e2e_log "WRONG: $what: $(tr '\n' ' ' <<<"$KEY_READING")(wanted $*)"
  fi
}

# The hog runs for the whole test at the program's own priority, as on a terminal server many
# clerks share: lookups take longer, and the keys wait behind them. It ends with the input method.
HOG_PID=""
key_start_ime() {
  e2e_start_ime "$1" xcb classicui
  [ -n "${2:-}" ] || return 0
  stress-ng --quiet --cpu "$(nproc)" --timeout "${E2E_LIMIT}s" >"$E2E_TMP/stress.log" 2>&1 &
  HOG_PID=$!
  trap 'e2e_stop "$HOG_PID" "$IBUS_MONITOR_PID" "$IME_PID"; e2e_cleanup' EXIT
}

key_expect_ime() {
  e2e_wait "$E2E_STEP_BOUND" ime_active_chewing || e2e_fail "Chewing is not active in the window (a step would not count)"
}

# burst DELAY KEY...: the keys in one xdotool call, DELAY ms apart.
burst() {
  local delay=$1
  shift
  E2E_TYPE_DELAY=$delay e2e_key "$@"
}

# The whole addresses, each with the boxes it must leave.
source "$(dirname "${BASH_SOURCE[0]}")/addresses.sh"
