#!/usr/bin/env bash
# What a clerk who cannot see the screen hears: Orca, the screen reader of Debian's desktops,
# on the accessibility bus of the X session, speaking through speech-dispatcher's dummy output;
# Orca's debug log records each utterance. A whole address is typed with Enter between the
# boxes: each box is announced by its label as the focus comes to it, and each completion by
# the completed name. Then the focus goes round the tab cycle, and each box is announced by
# its label and its text. A start on a broken file has the text of its error boxes spoken.
#   screen_reader.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR
set -euo pipefail
E2E_NAME=screen-reader E2E_SERVER=${E2E_SERVER:-230}
source "$(dirname "$0")/lib.sh"
e2e_main "$@"
e2e_keys_for '宜蘭礁溪玉田中山路２'

# --- speech and the screen reader ------------------------------------------------------------
# speech-dispatcher with the dummy module alone, its sound going to ALSA's null device.
speech=$E2E_TMP/speech
mkdir -p "$speech/config"
cat >"$speech/config/speechd.conf" <<'CONF'
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "alsa"
AudioALSADevice "null"
CONF
speech-dispatcher --run-single --timeout 0 --config-dir "$speech/config" --communication-method unix_socket \
  --socket-path "$speech/socket" --log-dir "$speech" >"$speech/output" 2>&1 &
SPEECH_PID=$!
ORCA_PID=""
# stop PID [SIGNAL]: ends the process and waits for it. Orca is killed: its own shutdown waits
# on the applications it listened to, and its log is written a line at a time anyway.
stop() {
  if [ -n "$1" ] && kill "-${2:-TERM}" "$1" 2>/dev/null; then wait "$1" 2>/dev/null || true; fi
}
trap 'stop "$ORCA_PID" KILL; stop "$SPEECH_PID"; e2e_cleanup' EXIT
speech_ready() { [ -S "$speech/socket" ]; }
e2e_await_start "speech-dispatcher (its socket)" "$SPEECH_PID" "$speech/output" speech_ready
export SPEECHD_ADDRESS=unix_socket:$speech/socket

# A fresh set of preferences; the debug log written a line at a time, so that each utterance
# can be waited for as it comes (Python would keep the last few kilobytes back).
ORCA_LOG=$E2E_TMP/orca.log
mkdir -p "$HOME/orca"
cat >"$HOME/orca/orca-customizations.py" <<'PY'
import orca.debug
if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
PY
orca --replace --user-prefs "$HOME/orca" --debug-file "$ORCA_LOG" >"$E2E_TMP/orca.output" 2>&1 &
ORCA_PID=$!

# The utterances since the mark, one a line: Orca logs each as SPEECH OUTPUT: 'TEXT' VOICE.
ORCA_MARK=0
orca_utterances() {
  tail -n +$((ORCA_MARK + 1)) "$ORCA_LOG" 2>/dev/null |
    sed -n "/ - SPEECH OUTPUT: '/{s/^.* - SPEECH OUTPUT: '//; s/' \?[[{].*$//; p}"
}
orca_mark() { ORCA_MARK=$(wc -l <"$ORCA_LOG"); }
# What a clerk must hear, in the words Orca 43 and Orca 48 both say: a combo box is a "combo
# box" (43 adds "editable"), a push button a "button" (43 says "push button"), a labelled edit
# box its label and "text" (48 says its name between them: "村： 村 text.").
orca_heard() {
  orca_utterances | sed -e 's/ editable combo box\.$/ combo box./' -e 's/ push button\.$/ button./' \
    -e 's/^\(.*\)： \1 text\.$/\1： text./'
}
# Orca 48 may say more after the words both say ("縣/市： combo box 縣/市."): an utterance that
# begins with the words and goes on after a blank counts.
orca_said_words() { awk -v w="${1%.}" 'index($0, w) == 1 && (length($0) == length(w) || substr($0, length(w) + 1, 1) ~ /[. ]/) { found = 1 } END { exit !found }'; }
orca_said_all() {
  local heard wanted
  heard=$(orca_heard)
  for wanted in "$@"; do orca_said_words "$wanted" <<<"$heard" || return 1; done
}
# orca_expect WHAT UTTERANCE...: Orca must come to say each of these, in full, since the mark.
orca_expect() {
  local what=$1
  shift
  e2e_wait "$E2E_STEP_BOUND" orca_said_all "$@" ||
    e2e_fail "$what: Orca said $(orca_utterances | sed 's/.*/"&"/' | tr '\n' ' '), not all of: $*"
}
e2e_await_start "Orca (saying 'Screen reader on.')" "$ORCA_PID" "$E2E_TMP/orca.output" orca_said_all "Screen reader on."

# --- a whole address, with Enter between the boxes ------------------------------------------
folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"
E2E_TEXTS=()
orca_mark
e2e_start_program "$folder"
e2e_await_form
e2e_settle 1
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "the start showed ${#E2E_TEXTS[@]} message box(es)"
orca_expect "the start" "Form1." "縣/市： combo box."

# step KEYS WHAT UTTERANCE...: types KEYS (a text, or Return), then Orca must come to say each
# utterance; what it said goes into the record printed at the end.
heard=()
step() {
  local keys=$1 box=$2
  shift 2
  orca_mark
  if [ "$keys" = Return ]; then e2e_key Return; else e2e_type "$keys"; fi
  orca_expect "$box" "$@"
  heard+=("$box: $(orca_utterances | sed 's/.*/"&"/' | tr '\n' ' ')")
}
# Each character is typed once Orca has spoken the completion of the one before: a reader that
# comes to an insertion after the next character has changed the selection says nothing of it.
step 宜 "CB_city, 宜 typed" 蘭縣
step 蘭 "CB_city, 蘭 typed" 縣
step Return "on to CB_Block" "鄉/鎮/市/區： combo box."
step 礁 "CB_Block, 礁 typed" 溪鄉
step 溪 "CB_Block, 溪 typed" 鄉
step Return "on to ED" "村： text."
e2e_type 玉田
step Return "on to CB_Address" "路/街： combo box."
step 中 "CB_Address, 中 typed" 山路１段
step 山 "CB_Address, 山 typed" 路１段
step 路 "CB_Address, 路 typed" １段
step ２ "CB_Address, ２ typed" 段
step Return "on to Ed1" "巷 text."
e2e_type 5
step Return "on to Ed2" "弄 text."
e2e_type 3
step Return "on to Ed3" "號 text."
e2e_type 12
step Return "on to Ed4" "樓 text."
e2e_type 4
step Return "on to Ed5" "之 text."
line='宜蘭縣礁溪鄉玉田村中山路２段5巷3弄12號4樓之1'
# Orca must have taken in the new line of Ed6 before the focus comes to it: a change it takes in
# late, from a box that has the focus by then, it takes for that box's focus, and stays silent.
orca_mark
e2e_type 1
# Orca 43 logs it as "[text | 地址] (0,N,LINE)", Orca 48 as "[text: '地址'] in Project1 (Qt ...) (0, N, LINE)".
orca_took_line() {
  tail -n +$((ORCA_MARK + 1)) "$ORCA_LOG" | grep -F "Dequeued object:text-changed:insert" | grep -F "地址" |
    grep -qF -e "(0,${#line},$line)" -e "(0, ${#line}, $line)"
}
e2e_wait "$E2E_STEP_BOUND" orca_took_line || e2e_fail "Orca did not take in the line $line"
step Return "on to Ed6" "地址 text." "$line selected."
e2e_expect_focus Ed6

# --- once round the tab cycle: each box by its label and its text ------------------------------
tab() {
  local box=$1
  shift
  orca_mark
  e2e_key Tab
  e2e_expect_focus "$box" "Tab"
  orca_expect "Tab to $box" "$@"
  heard+=("Tab to $box: $(orca_utterances | sed 's/.*/"&"/' | tr '\n' ' ')")
}
tab Button1 "Button1 button."
tab CB_city "縣/市： combo box." "宜蘭縣."
tab CB_Block "鄉/鎮/市/區： combo box." "礁溪鄉."
tab ED "村： text." "玉田 selected."
tab CB_Address "路/街： combo box." "中山路２段."
tab Ed1 "巷 text." "5 selected."
tab Ed2 "弄 text." "3 selected."
tab Ed3 "號 text." "12 selected."
tab Ed4 "樓 text." "4 selected."
tab Ed5 "之 text." "1 selected."
tab Ed6 "地址 text." "$line selected."
for words in "${heard[@]}"; do e2e_log "Orca: $words"; done

E2E_TEXTS=()
e2e_close_program
[ "$E2E_EXIT" -eq 0 ] || e2e_fail "Project1 exited with $E2E_EXIT after the close request"
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "closing showed a message box"

# --- a broken file: the error boxes' texts are spoken ------------------------------------------
folder=$(e2e_folder broken)
head -c 4096 "$E2E_SOURCE/data/commondb1.mdb" >"$folder/commondb1.mdb"
damaged="Cannot open data source '6693ddfc': the database file $folder/commondb1.mdb is damaged: the driver finds no tables in it."
orca_mark
E2E_TEXTS=()
e2e_start_program "$folder"
e2e_wait "$E2E_START_BOUND" e2e_box_shown || e2e_fail "the broken file showed no message box within ${E2E_START_BOUND}s"
orca_expect "the first error box" "$damaged"
# Each box stays open until Orca has spoken it: a box dismissed at once may be gone before a
# loaded Orca reads its text.
e2e_dismiss_box
E2E_TEXTS+=("$E2E_BOX_TEXT")
e2e_log "message box: $E2E_BOX_TEXT"
e2e_wait "$E2E_START_BOUND" e2e_box_shown || e2e_fail "the broken file showed no second message box within ${E2E_START_BOUND}s"
orca_expect "the second error box" "Qy1: $damaged"
e2e_settle 1
[ ${#E2E_TEXTS[@]} -eq 2 ] || e2e_fail "the broken file showed ${#E2E_TEXTS[@]} message box(es), not 2"
e2e_log "Orca on the error boxes: $(orca_utterances | sed 's/.*/"&"/' | tr '\n' ' ')"
E2E_TEXTS=()
e2e_close_program
[ "$E2E_EXIT" -eq 0 ] || e2e_fail "Project1 exited with $E2E_EXIT after the close request"
e2e_log "passed"
