# Helpers shared by the window tests, sourced by them: a private X display with a window
# manager and an accessibility bus, the program started from a folder of its own, real key
# events, the real clipboard, and waits that all give up after a bounded time.
#
# A test script calls e2e_main "$@" first. Outside the display that makes a temporary folder,
# then runs the script again inside dbus-run-session and xvfb-run under a time limit; inside,
# it starts openbox and returns. Settings, set before e2e_main:
#   E2E_NAME      the test's name in messages
#   E2E_LIMIT     a backstop only: seconds the whole script may take (default 1800). The bound
#                 that counts is progress: each step has a bound of its own, and a script
#                 whose steps stop advancing for E2E_STALL_BOUND seconds is ended and fails
#                 with the last step it took; one that keeps advancing is waited for.
#   E2E_SERVER    the first X display number xvfb-run tries (tests running side by side
#                 start from different numbers, so that they do not race for one)
#   E2E_DESKTOP   x11 (the default), or wayland: no X server; the script's own
#                 e2e_start_desktop starts a compositor inside the D-Bus session
# Arguments of every test script: PROJECT1 SETUP_LIBRARY SOURCE_DIR.

E2E_POLL=0.05
# Bounds of the waits, generous for a machine whose cores are all busy with builds: a server,
# bus, window manager or program coming up; and the answer to one step (a key, a click, a query).
E2E_START_BOUND=${E2E_START_BOUND:-60}
E2E_STEP_BOUND=${E2E_STEP_BOUND:-30}
# No step done and nothing said for this long: the script has stopped (every step's own bound
# is shorter, so only a command that hangs outside a bounded wait comes this far).
E2E_STALL_BOUND=${E2E_STALL_BOUND:-180}
E2E_LIMIT=${E2E_LIMIT:-1800}
E2E_TYPE_DELAY=${E2E_TYPE_DELAY:-60}
E2E_A11Y=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/a11y.py

e2e_log() {
  printf '[%s] %s\n' "$E2E_NAME" "$*"
  e2e_progress "$*"
}
# e2e_progress WHAT: a step is done; the watchdog of e2e_main sees the script advance.
e2e_progress() { [ -z "${E2E_TMP:-}" ] || printf '%s\n' "$*" >>"$E2E_TMP/progress" 2>/dev/null || true; }
e2e_fail() {
  e2e_log "FAIL: $*" >&2
  e2e_dump_state >&2 || true
  exit 1
}

e2e_main() {
  E2E_PROGRAM=$(realpath "${1:?usage: $0 PROJECT1 SETUP_LIBRARY SOURCE_DIR}")
  E2E_SETUP=$(realpath "${2:?}")
  E2E_SOURCE=$(realpath "${3:?}")
  export E2E_PROGRAM E2E_SETUP E2E_SOURCE
  if [ -z "${E2E_TMP:-}" ]; then
    local rc=0
    E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/project1-e2e.XXXXXX")
    mkdir -m 700 "$E2E_TMP/home" "$E2E_TMP/run"
    # Everything the desktop writes (openbox's cache, the accessibility bus socket) stays here.
    export E2E_TMP HOME=$E2E_TMP/home XDG_RUNTIME_DIR=$E2E_TMP/run XDG_CACHE_HOME=$E2E_TMP/home/.cache LC_ALL=C.UTF-8
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
    # timeout runs the session in a process group of its own and ends all of it, so a stopped
    # test (CTest's timeout, Ctrl+C) is passed on rather than leaving an X server behind.
    # xvfb-run's own folder goes in there too: it is not removed when xvfb-run is stopped.
    # -noreset: an X server resets when its last client leaves, and refuses the clients that
    # connect meanwhile; a probe (xprop) that came before openbox would cost openbox its display.
    local display=()
    [ "${E2E_DESKTOP:-x11}" != x11 ] ||
      display=(xvfb-run -a -n "$E2E_SERVER" -e "$E2E_TMP/xvfb.log" -s "-screen 0 1024x768x24 -noreset")
    TMPDIR=$E2E_TMP timeout -k 5 "$E2E_LIMIT" dbus-run-session -- \
      "${display[@]}" bash "$0" "$@" >"$E2E_TMP/output" 2>&1 &
    E2E_RUNNER=$!
    trap 'kill -TERM "$E2E_RUNNER" 2>/dev/null; wait "$E2E_RUNNER" || true; e2e_output; rm -rf "$E2E_TMP"; exit 143' TERM INT
    e2e_watch_progress
    wait "$E2E_RUNNER" || rc=$?
    e2e_output
    if [ -n "$E2E_STALLED" ]; then
      e2e_log "FAIL: no progress for ${E2E_STALL_BOUND}s; the last step done: $(tail -n 1 "$E2E_TMP/progress" 2>/dev/null)" >&2
      rc=1
    fi
    [ "$rc" -ne 124 ] || e2e_log "FAIL: still advancing, but no result within the backstop of ${E2E_LIMIT}s" >&2
    rm -rf "$E2E_TMP"
    exit "$rc"
  fi
  trap e2e_cleanup EXIT
  trap 'exit 143' TERM INT
  e2e_start_desktop
}

# While the session runs: it advances as long as it takes steps (the file progress) or says
# something (its output); E2E_STALL_BOUND seconds of neither end it and set E2E_STALLED.
e2e_watch_progress() {
  local seen="" now since=$SECONDS
  E2E_STALLED=""
  while kill -0 "$E2E_RUNNER" 2>/dev/null; do
    now=$(stat -c %s "$E2E_TMP/progress" "$E2E_TMP/output" 2>/dev/null | tr '\n' ' ' || true)
    if [ "$now" != "$seen" ]; then
      seen=$now since=$SECONDS
    elif [ $((SECONDS - since)) -ge "$E2E_STALL_BOUND" ]; then
      E2E_STALLED=yes
      kill -TERM "$E2E_RUNNER" 2>/dev/null
      return 0
    fi
    sleep 1
  done
}

# The session's output, less the bus daemons' chatter about fd limits and activations.
e2e_output() { grep -v -e '^dbus-daemon\[' -e '^SpiRegistry daemon' "$E2E_TMP/output" || true; }

E2E_APP_PID=""
E2E_WM_PID=""
# e2e_stop PID...: ends these background processes (empty ones are passed over) and waits.
e2e_stop() {
  local pid
  for pid in "$@"; do
    # A status of the one ended is no failure of the test: each of them is ended in turn.
    if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  done
  return 0
}
e2e_cleanup() { e2e_stop "$E2E_APP_PID" "$E2E_WM_PID"; }

# Milliseconds since the epoch.
e2e_now() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }

# The processor time (in clock ticks) the program and every process it started use now.
e2e_program_cpu() {
  [ -n "$E2E_APP_PID" ] || { echo 0; return 0; }
  # /proc/PID/stat: the name in parentheses may hold spaces; after it come the state, the
  # parent, and as the 12th and 13th the user and system time.
  cat /proc/[0-9]*/stat 2>/dev/null | awk -v root="$E2E_APP_PID" '
    {
      rest = substr($0, match($0, /\)[^)]*$/) + 2)
      split(rest, field, " ")
      parent[$1] = field[2]; cpu[$1] = field[12] + field[13]
    }
    END {
      for (p in cpu) {
        for (q = p; q != root && (q in parent) && q > 1; q = parent[q]) {}
        if (q == root) total += cpu[p]
      }
      print total + 0
    }' || true # a process that ended while cat read is no failure
}
# e2e_working: at a wait's bound, the program (or a process it started, the table reader) used
# processor time since the wait began or was last extended: it is slow, not stuck, and the
# wait goes on for another bound. A program that only spins is ended by the watchdog of
# e2e_main (no step done for E2E_STALL_BOUND).
E2E_CPU_SEEN=0
e2e_working() {
  local cpu
  cpu=$(e2e_program_cpu)
  [ "$cpu" != "$E2E_CPU_SEEN" ] || return 1
  E2E_CPU_SEEN=$cpu
}

# e2e_wait SECONDS COMMAND...: runs COMMAND until it succeeds; fails once SECONDS passed in
# which neither it succeeded nor the program worked.
e2e_wait() {
  local bound=$(($1 * 1000)) end
  shift
  if ! "$@"; then
    end=$(($(e2e_now) + bound))
    E2E_CPU_SEEN=$(e2e_program_cpu)
    until "$@"; do
      if [ "$(e2e_now)" -ge "$end" ]; then
        e2e_working || return 1
        end=$(($(e2e_now) + bound))
      fi
      sleep "$E2E_POLL"
    done
  fi
  e2e_progress "$*"
}

# e2e_await_start WHAT PID LOG COMMAND...: waits for COMMAND to succeed while the process PID,
# just started, runs; fails at once, with the end of its LOG, if it ends first, and after
# E2E_START_BOUND seconds.
e2e_await_start() {
  local what=$1 pid=$2 log=$3 end
  shift 3
  end=$(($(e2e_now) + E2E_START_BOUND * 1000))
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || e2e_fail "$what ended before it was ready: $(tail -n 5 "$log" 2>/dev/null)"
    [ "$(e2e_now)" -lt "$end" ] ||
      e2e_fail "$what was not ready within ${E2E_START_BOUND}s: $(tail -n 5 "$log" 2>/dev/null)"
    sleep "$E2E_POLL"
  done
  e2e_progress "$what is ready"
}

e2e_x_ready() { timeout 10 xdpyinfo >/dev/null 2>&1; }
e2e_wm_ready() { timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

e2e_start_desktop() {
  # xvfb-run starts the script once Xvfb says it is ready; the server must also answer.
  e2e_wait "$E2E_START_BOUND" e2e_x_ready ||
    e2e_fail "the X server on $DISPLAY did not answer within ${E2E_START_BOUND}s: $(tail -n 5 "$E2E_TMP/xvfb.log" 2>/dev/null)"
  openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
  E2E_WM_PID=$!
  # openbox names its check window on the root window once it manages the display.
  e2e_await_start "openbox (taking the display $DISPLAY)" "$E2E_WM_PID" "$E2E_TMP/openbox.log" e2e_wm_ready
  e2e_start_a11y_bus
}

# Started before the program, so that Qt finds the accessibility bus when it starts. The bus
# daemon starts it on this first call.
e2e_start_a11y_bus() {
  timeout "$E2E_START_BOUND" dbus-send --session --print-reply --reply-timeout=$((E2E_START_BOUND * 1000)) \
    --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null ||
    e2e_fail "the accessibility bus did not start within ${E2E_START_BOUND}s"
}

# e2e_keys_for TEXT...: gives each character of the texts that the keyboard lacks a key of its
# own before the program starts. xdotool would otherwise rebind a spare key for each such
# character and undo that at once, and Qt, reading the keyboard map only when told it changed,
# loses characters that arrive while it is busy with a lookup.
e2e_keys_for() {
  local c free=() n=0
  # Unbound keys, and the multimedia keys, which no test presses.
  mapfile -t free < <(xmodmap -pke | awk '$1 == "keycode" && $2 >= 100 && (NF == 3 || $4 ~ /^XF86/) { print $2 }')
  while IFS= read -r c; do
    [ -n "$c" ] || continue
    [ "$n" -lt "${#free[@]}" ] || e2e_fail "no free keycode left for $c"
    printf 'keycode %s = U%04X U%04X\n' "${free[n]}" "'$c" "'$c"
    n=$((n + 1))
  done < <(printf '%s' "$*" | grep -o '[^ -~]' | sort -u) >"$E2E_TMP/keys.xmodmap"
  xmodmap "$E2E_TMP/keys.xmodmap" || e2e_fail "xmodmap refused $E2E_TMP/keys.xmodmap"
}

# e2e_folder NAME: a folder with a copy of the program, its table reader and an ODBC configuration folder
# prepared by the project's own install step; prints its path.
e2e_folder() {
  local folder=$E2E_TMP/$1
  mkdir -p "$folder"
  cp "$E2E_PROGRAM" "$folder/Project1"
  # The program looks for its table reader beside itself only.
  ln -s "$(readlink -f "$(dirname "$E2E_PROGRAM")/project1-reader")" "$folder/project1-reader"
  "$E2E_SOURCE/scripts/register-driver.sh" "$folder/odbc" "$E2E_SETUP" || e2e_fail "register-driver.sh failed"
  printf '%s\n' "$folder"
}

# e2e_start_program FOLDER [ARGUMENT...]: starts the copy of the program in FOLDER, in the
# background, with these command-line arguments.
e2e_start_program() {
  E2E_FOLDER=$1
  shift
  (cd "$E2E_FOLDER" && exec env QT_QPA_PLATFORM="${E2E_QPA:-xcb}" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    ODBCSYSINI="$E2E_FOLDER/odbc" ./Project1 "$@") >"$E2E_FOLDER/program.log" 2>&1 &
  E2E_APP_PID=$!
  E2E_FORM=""
}

e2e_program_running() { kill -0 "$E2E_APP_PID" 2>/dev/null; }
e2e_expect_running() {
  e2e_program_running && return 0
  local rc=0
  wait "$E2E_APP_PID" || rc=$?
  E2E_APP_PID=""
  e2e_fail "Project1 ended by itself with exit code $rc${1:+ ($1)} (above 128: killed by signal $((rc - 128)))"
}

e2e_focus() { xdotool getwindowfocus 2>/dev/null || true; }
e2e_focus_is() { [ "$(e2e_focus)" = "$1" ]; }
e2e_visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
e2e_boxes() { e2e_visible '^Project1$'; }
e2e_box_shown() { [ -n "$(e2e_boxes)" ]; }
e2e_window_gone() { ! e2e_visible "$2" | grep -qx "$1"; }

# The main window once it is shown: sets E2E_FORM.
e2e_find_form() {
  E2E_FORM=$(e2e_visible '^Form1$' | head -n1)
  [ -n "$E2E_FORM" ]
}

# e2e_a11y COMMAND: asks the accessibility tree, retrying while the program is still
# registering or a window is changing.
e2e_a11y_once() { E2E_A11Y_OUT=$(timeout "$E2E_STEP_BOUND" /usr/bin/python3 "$E2E_A11Y" "$1" 2>>"$E2E_TMP/a11y.log"); }
e2e_a11y() { e2e_wait "$E2E_STEP_BOUND" e2e_a11y_once "$1" && printf '%s\n' "$E2E_A11Y_OUT"; }

e2e_alert_text_once() {
  e2e_a11y_once alerts && [ -n "$E2E_A11Y_OUT" ]
}

# e2e_dismiss_box: the message box on screen gets the focus from the window manager; its text
# is read, then Return closes it. Sets E2E_BOX_TEXT.
e2e_dismiss_box() {
  local box
  box=$(e2e_boxes | head -n1)
  [ -n "$box" ] || e2e_fail "no message box to dismiss"
  if ! e2e_wait 5 e2e_focus_is "$box"; then
    # As a clerk would click it: ask the window manager to activate the box.
    xdotool windowactivate "$box" 2>/dev/null || true
    e2e_wait "$E2E_STEP_BOUND" e2e_focus_is "$box" || e2e_fail "the message box did not get the focus within ${E2E_STEP_BOUND}s"
  fi
  E2E_BOX_TEXT="(text not readable)"
  if e2e_wait "$E2E_STEP_BOUND" e2e_alert_text_once; then
    E2E_BOX_TEXT=$(head -n1 <<<"$E2E_A11Y_OUT")
  fi
  [ "$(xprop -id "$box" WM_NAME)" = 'WM_NAME(STRING) = "Project1"' ] || e2e_fail "the box is not titled Project1"
  xdotool key --clearmodifiers Return
  e2e_wait "$E2E_STEP_BOUND" e2e_window_gone "$box" '^Project1$' ||
    e2e_fail "Return did not close the message box within ${E2E_STEP_BOUND}s"
}

# e2e_settle QUIET: dismisses message boxes as they come until the main window has the focus
# and no box came for QUIET seconds (the start needs no longer: its boxes all come before the
# window is mapped). Appends each text to the array E2E_TEXTS. Each box is progress: the bound
# (E2E_START_BOUND) is on the next box or the settled window, not on all of them.
e2e_settle() {
  local quiet=$(($1 * 1000)) end=$(($(e2e_now) + E2E_START_BOUND * 1000)) calm_since
  calm_since=$(e2e_now)
  E2E_CPU_SEEN=$(e2e_program_cpu)
  while [ "$(e2e_now)" -lt "$end" ] || { e2e_working && end=$(($(e2e_now) + E2E_START_BOUND * 1000)); }; do
    e2e_expect_running "while its message boxes were awaited"
    if e2e_box_shown; then
      e2e_dismiss_box
      E2E_TEXTS+=("$E2E_BOX_TEXT")
      e2e_log "message box: $E2E_BOX_TEXT"
      calm_since=$(e2e_now)
      end=$((calm_since + E2E_START_BOUND * 1000))
      continue
    fi
    if e2e_find_form && e2e_focus_is "$E2E_FORM" && [ $(($(e2e_now) - calm_since)) -ge "$quiet" ]; then
      return 0
    fi
    sleep "$E2E_POLL"
  done
  e2e_fail "the window did not settle: ${E2E_START_BOUND}s without a box or work of the program (${#E2E_TEXTS[@]} box(es) so far)"
}

e2e_type() { xdotool type --clearmodifiers --delay "$E2E_TYPE_DELAY" "$1" && e2e_progress "typed $1"; }
e2e_key() { xdotool key --clearmodifiers --delay "$E2E_TYPE_DELAY" "$@" && e2e_progress "pressed $*"; }

# e2e_expect_focus BOX [WHAT]: the focus must come to BOX (a name as a11y.py gives it).
e2e_focus_in() { [ "$(e2e_a11y focus)" = "$1" ]; }
e2e_expect_focus() {
  e2e_wait "$E2E_STEP_BOUND" e2e_focus_in "$1" || e2e_fail "${2:+$2: }the focus is in $(e2e_a11y focus), not in $1"
}

e2e_clipboard() { timeout 10 xclip -o -selection clipboard 2>/dev/null || true; }
e2e_clipboard_is() { [ "$(e2e_clipboard)" = "$1" ]; }

# e2e_expect_copied LINE: Ctrl+C in the focused box, then the clipboard must hold LINE.
e2e_expect_copied() {
  e2e_key ctrl+c
  e2e_wait "$E2E_STEP_BOUND" e2e_clipboard_is "$1" || e2e_fail "the clipboard holds '$(e2e_clipboard)', not '$1'"
}

# e2e_boxes_are NAME=TEXT...: the boxes hold these texts now (read in one go).
e2e_boxes_are() {
  local shown wanted
  shown=$(e2e_a11y boxes) || return 1
  for wanted in "$@"; do grep -qxF "$wanted" <<<"$shown" || return 1; done
}
# e2e_expect_boxes WHAT NAME=TEXT...: the boxes must come to hold these texts.
e2e_expect_boxes() {
  local what=$1
  shift
  e2e_wait "$E2E_STEP_BOUND" e2e_boxes_are "$@" || e2e_fail "$what: the boxes hold $(e2e_a11y boxes | tr '\n' ' '), not $*"
}

# e2e_request_close: the window manager asks the window to close, as its close button does.
e2e_request_close() { wmctrl -i -c "$E2E_FORM" || e2e_fail "wmctrl could not ask the window to close"; }

# e2e_close_program: asks the window to close; message boxes that come on the way are
# dismissed and counted into E2E_TEXTS. Sets E2E_EXIT.
e2e_close_program() {
  local end=$(($(e2e_now) + E2E_START_BOUND * 1000))
  e2e_expect_running "before the close request"
  e2e_request_close
  E2E_CPU_SEEN=$(e2e_program_cpu)
  while e2e_program_running; do
    [ "$(e2e_now)" -lt "$end" ] || { e2e_working && end=$(($(e2e_now) + E2E_START_BOUND * 1000)); } || e2e_fail "Project1 did not end: ${E2E_START_BOUND}s after the close request or its last box without work"
    if e2e_box_shown; then
      e2e_dismiss_box
      E2E_TEXTS+=("$E2E_BOX_TEXT")
      e2e_log "message box on close: $E2E_BOX_TEXT"
      end=$(($(e2e_now) + E2E_START_BOUND * 1000))
    fi
    sleep "$E2E_POLL"
  done
  E2E_EXIT=0
  wait "$E2E_APP_PID" || E2E_EXIT=$?
  E2E_APP_PID=""
}

# e2e_await_form: waits for the main window to be shown (sets E2E_FORM); fails at once if the
# program ends first.
e2e_await_form() {
  local end=$(($(e2e_now) + E2E_START_BOUND * 1000))
  E2E_CPU_SEEN=$(e2e_program_cpu)
  until e2e_find_form; do
    e2e_expect_running "before its window was shown"
    [ "$(e2e_now)" -lt "$end" ] || { e2e_working && end=$(($(e2e_now) + E2E_START_BOUND * 1000)); } || e2e_fail "no window titled Form1 appeared: ${E2E_START_BOUND}s without work of the program"
    sleep "$E2E_POLL"
  done
}

# e2e_start_settled FOLDER: starts the program in FOLDER; it must come up without a message
# box, with the focus in the city box.
e2e_start_settled() {
  E2E_TEXTS=()
  e2e_start_program "$1"
  e2e_await_form
  e2e_settle 1
  [ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "the start showed ${#E2E_TEXTS[@]} message box(es): ${E2E_TEXTS[*]}"
  e2e_expect_focus CB_city "at the start"
}

# e2e_close_with_zero [WHAT]: closes the window; the program must end with 0, no box on the way.
e2e_close_with_zero() {
  E2E_TEXTS=()
  e2e_close_program
  [ "$E2E_EXIT" -eq 0 ] || e2e_fail "Project1 exited with $E2E_EXIT after the close request${1:+ ($1)}"
  [ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "closing showed ${#E2E_TEXTS[@]} message box(es)${1:+ ($1)}: ${E2E_TEXTS[*]}"
}

# e2e_dump_program_state: what the program shows (focus, boxes, message boxes, its output), for
# a failure's report, whatever session it runs in.
e2e_dump_program_state() {
  if [ -n "$E2E_APP_PID" ] && e2e_program_running; then
    echo "--- focus: $(timeout 10 /usr/bin/python3 "$E2E_A11Y" focus 2>/dev/null)"
    echo "--- boxes:"
    timeout 10 /usr/bin/python3 "$E2E_A11Y" boxes 2>/dev/null || true
    echo "--- message boxes:"
    timeout 10 /usr/bin/python3 "$E2E_A11Y" alerts 2>/dev/null || true
  fi
  if [ -n "${E2E_FOLDER:-}" ] && [ -f "$E2E_FOLDER/program.log" ]; then
    echo "--- program output:"
    tail -n 20 "$E2E_FOLDER/program.log"
  fi
}

e2e_dump_state() {
  [ -n "${E2E_TMP:-}" ] && [ -n "${DISPLAY:-}" ] || return 0
  echo "--- windows:"
  wmctrl -l 2>/dev/null || true
  e2e_dump_program_state
  if command -v import >/dev/null; then
    import -window root "$E2E_TMP/../project1-e2e-failure-$$.png" 2>/dev/null &&
      echo "--- screenshot: $E2E_TMP/../project1-e2e-failure-$$.png"
  fi
}
