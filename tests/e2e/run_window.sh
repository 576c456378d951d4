#!/usr/bin/env bash
# The real program in a real X session: a clerk types a whole address with the keyboard,
# copies the address line and closes the window; the data source the program registered
# then serves another ODBC client. A second start without the database shows its two
# failures and still composes what is typed by hand.
#   run_window.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR
set -euo pipefail
E2E_NAME=window E2E_SERVER=${E2E_SERVER:-140}
source "$(dirname "$0")/lib.sh"
e2e_main "$@"
e2e_keys_for '宜蘭礁溪玉田中山路２' '臺北市中正區重慶南路１段' '台八德新瑞芳電'

# --- with the shipped database -------------------------------------------------------------
folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"
E2E_TEXTS=()
# Qt's own options on the command line change nothing: the title stays, the layout is not mirrored.
e2e_start_program "$folder" -qwindowtitle Hacked -reverse
e2e_await_form
e2e_settle 1
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "the start showed ${#E2E_TEXTS[@]} message box(es)"

[ "$(xprop -id "$E2E_FORM" WM_NAME)" = 'WM_NAME(STRING) = "Form1"' ] || e2e_fail "WM_NAME: $(xprop -id "$E2E_FORM" WM_NAME)"
[ "$(xprop -id "$E2E_FORM" _NET_WM_NAME)" = '_NET_WM_NAME(UTF8_STRING) = "Form1"' ] ||
  e2e_fail "_NET_WM_NAME: $(xprop -id "$E2E_FORM" _NET_WM_NAME)"
xprop -id "$E2E_FORM" WM_CLASS | grep -q '"Project1"' || e2e_fail "WM_CLASS: $(xprop -id "$E2E_FORM" WM_CLASS)"
e2e_expect_focus CB_city "at the start"
[ "$(e2e_a11y layout)" = ltr ] || e2e_fail "the window is mirrored"

# A screen reader announces each box by its label's caption.
expected_names='CB_city=combo box:縣/市
CB_Block=combo box:鄉/鎮/市/區
ED=text:村
CB_Address=combo box:路/街
Ed1=text:巷
Ed2=text:弄
Ed3=text:號
Ed4=text:樓
Ed5=text:之
Ed6=text:地址
Button1=push button:Button1'
names=$(e2e_a11y names)
[ "$names" = "$expected_names" ] || e2e_fail "accessible names: $names"

# The window's own city list, as it offers it, against the sample data it was made from.
e2e_a11y cities | LC_ALL=C sort >"$E2E_TMP/window-cities"
tail -n +2 "$E2E_SOURCE/tests/fixtures/sample-data/city.csv" | cut -d, -f2 | tr -d '\r' | LC_ALL=C sort >"$E2E_TMP/sample-cities"
[ "$(wc -l <"$E2E_TMP/sample-cities")" -eq 22 ] || e2e_fail "city.csv does not hold 22 cities"
diff "$E2E_TMP/sample-cities" "$E2E_TMP/window-cities" >&2 || e2e_fail "the window's city list differs from city.csv"

# Prefixes only: the combo boxes complete 宜蘭縣, 礁溪鄉 and 中山路２段 from their lists.
e2e_type '宜蘭'
e2e_key Return
e2e_type '礁溪'
e2e_key Return
e2e_type '玉田'
e2e_key Return
e2e_type '中山路２'
e2e_key Return
for number in 5 3 12 4 1; do
  e2e_type "$number"
  e2e_key Return
done
# Entering Ed6 selects its text, so Ctrl+C copies the whole line.
e2e_expect_focus Ed6
line='宜蘭縣礁溪鄉玉田村中山路２段5巷3弄12號4樓之1'
e2e_expect_copied "$line"
e2e_log "copied: $(e2e_clipboard)"
e2e_box_shown && e2e_fail "a message box is open"
e2e_close_program
[ "$E2E_EXIT" -eq 0 ] || e2e_fail "Project1 exited with $E2E_EXIT after the close request"
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "closing showed a message box"
e2e_log "closed, exit code 0"

# The registration stays: any ODBC client reaches the data source by its name.
isql_out=$(echo 'select citynm from city' | ODBCSYSINI="$folder/odbc" timeout 30 isql -v 6693ddfc -b -d'|' 2>&1) ||
  e2e_fail "isql could not use the data source: $isql_out"
LC_ALL=C sort <<<"$isql_out" >"$E2E_TMP/isql-cities"
diff "$E2E_TMP/sample-cities" "$E2E_TMP/isql-cities" >&2 || e2e_fail "isql lists other cities than the window"
e2e_log "isql lists the same $(wc -l <"$E2E_TMP/isql-cities") cities as the window"
cmp -s "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb" || e2e_fail "the database copy was changed"

# Spelled as clerks spell: 台 where the lists write 臺 and the reverse, a half-width digit where
# they write a full-width one. Each name completes, its lookups find its rows, and the line
# follows the boxes at every character.
line_follows() {
  local shown city district road line
  shown=$(e2e_a11y boxes) || return 1
  city=$(sed -n 's/^CB_city=//p' <<<"$shown")
  district=$(sed -n 's/^CB_Block=//p' <<<"$shown")
  road=$(sed -n 's/^CB_Address=//p' <<<"$shown")
  line=$(sed -n 's/^Ed6=//p' <<<"$shown")
  [ "$line" = "$city$district$road" ]
}
type_following() {
  local text=$1 i
  for ((i = 0; i < ${#text}; i++)); do
    e2e_type "${text:i:1}"
    e2e_wait "$E2E_STEP_BOUND" line_follows || e2e_fail "after '${text:0:i+1}' the line does not follow: $(e2e_a11y boxes | tr '\n' ' ')"
  done
}
roads_listed() { ! e2e_a11y count | grep -q 'CB_Address=0$'; }
# The second start on the unchanged file takes every table from the copies the first one kept
# in the user's cache folder, and starts no table reader at all.
export QT_LOGGING_RULES='project1.db.debug=true'
e2e_start_settled "$folder"
unset QT_LOGGING_RULES
kept=$XDG_CACHE_HOME/project1
[ "$(stat -c %a "$kept")" = 700 ] || e2e_fail "the kept copies' folder is open to others: $(stat -c %a "$kept")"
grep -q 'copy of address taken from the kept copies' "$folder/program.log" ||
  e2e_fail "the second start did not take the road table from the kept copies: $(cat "$folder/program.log")"
! grep -q 'table reader [0-9]* started' "$folder/program.log" ||
  e2e_fail "the second start started a table reader: $(cat "$folder/program.log")"
e2e_log "the second start took every table from the kept copies, without a table reader"
type_following '台北'
e2e_wait "$E2E_STEP_BOUND" e2e_focus_in CB_city
[ "$(e2e_a11y count)" = 'CB_city=22 CB_Block=12 CB_Address=0' ] || e2e_fail "lists after 台北: $(e2e_a11y count)"
e2e_key Return
type_following '中正'
e2e_wait "$E2E_STEP_BOUND" roads_listed || e2e_fail "no roads for 台北市 中正區: $(e2e_a11y count)"
e2e_key Return Return
e2e_expect_focus CB_Address
type_following '八德路1'
e2e_wait "$E2E_STEP_BOUND" line_follows
[ "$(e2e_a11y boxes | sed -n 's/^Ed6=//p')" = '台北市中正區八德路1段' ] || e2e_fail "line: $(e2e_a11y boxes | tr '\n' ' ')"
e2e_key shift+Tab shift+Tab shift+Tab
e2e_expect_focus CB_city
type_following '新北'
e2e_key Return
type_following '瑞芳'
e2e_key Return Return
e2e_expect_focus CB_Address
type_following '臺電'
for _ in 1 2 3 4 5 6; do e2e_key Return; done
e2e_expect_focus Ed6
e2e_expect_copied '新北市瑞芳區臺電新邨'
e2e_close_with_zero "the spelled address"
e2e_log "台北, 中正, 八德路1 and 臺電 completed; the line followed every character"

# --- without the database --------------------------------------------------------------------
folder=$(e2e_folder without-database)
E2E_TEXTS=()
e2e_start_program "$folder"
e2e_settle 1
[ ${#E2E_TEXTS[@]} -eq 2 ] || e2e_fail "expected 2 message boxes at the start, got ${#E2E_TEXTS[@]}"
missing="the database file $folder/commondb1.mdb does not exist."
[ "${E2E_TEXTS[0]}" = "Cannot open data source '6693ddfc': $missing" ] || e2e_fail "first box: ${E2E_TEXTS[0]}"
[ "${E2E_TEXTS[1]}" = "Qy1: Cannot open data source '6693ddfc': $missing" ] || e2e_fail "second box: ${E2E_TEXTS[1]}"

# The failed city lookup ends the show event before it puts the focus into CB_city, so the
# window's activation gives it to the first tab stop, Button1; Tab goes on to CB_city.
start_focus=$(e2e_a11y focus)
e2e_log "focus after the failed start: $start_focus"
case $start_focus in
  CB_city) ;;
  Button1) e2e_key Tab ;;
  *) e2e_fail "the focus is in $start_focus after the start" ;;
esac
e2e_expect_focus CB_city

# Each character typed into CB_city or CB_Block changes it, and the lookup below it fails
# again: one box per character, after which the typing goes on where it was.
type_each_with_box() {
  local text=$1 i
  for ((i = 0; i < ${#text}; i++)); do
    E2E_TEXTS=()
    e2e_type "${text:i:1}"
    e2e_wait "$E2E_STEP_BOUND" e2e_box_shown || e2e_fail "typing '${text:i:1}' showed no message box"
    e2e_settle 0
    [ ${#E2E_TEXTS[@]} -eq 1 ] || e2e_fail "typing '${text:i:1}' showed ${#E2E_TEXTS[@]} boxes"
    [[ ${E2E_TEXTS[0]} == *"Cannot open data source '6693ddfc': $missing" ]] || e2e_fail "box: ${E2E_TEXTS[0]}"
  done
}
type_each_with_box '臺北市'
e2e_key Return
type_each_with_box '中正區'
e2e_key Return
e2e_type '玉田'
e2e_key Return
e2e_type '重慶南路１段'
e2e_key Return
for number in 15 2 8 10 3; do
  e2e_type "$number"
  e2e_key Return
done
e2e_expect_focus Ed6
e2e_expect_copied '臺北市中正區玉田村重慶南路１段15巷2弄8號10樓之3'
e2e_log "copied: $(e2e_clipboard)"
e2e_box_shown && e2e_fail "a message box is open"
E2E_TEXTS=()
e2e_close_program
[ "$E2E_EXIT" -eq 0 ] || e2e_fail "Project1 exited with $E2E_EXIT after the close request"
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "closing showed ${#E2E_TEXTS[@]} message box(es): ${E2E_TEXTS[*]}"
[ ! -e "$folder/commondb1.mdb" ] || e2e_fail "a database file appeared"
e2e_log "closed, exit code 0"
e2e_log "passed"
