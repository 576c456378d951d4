#!/usr/bin/env bash
# An ordinary user's session with the installed package (run by package_install.sh as that
# user): the program started as its desktop entry starts it, in a real X session, with the
# user's own home and the machine's ODBC configuration. The window must open with no message
# box and the whole city list, with or without the system data source; where an administrator
# registered it, it must then serve isql as that user.
#   package_clerk.sh PROJECT1 SETUP_LIBRARY FILES   (FILES: lib.sh, a11y.py, city.csv)
#   CLERK_HOME: the user's home, where the program writes only the table copies it keeps between
#   starts (~/.cache/project1, the user's alone)
#   CLERK_DATA_SOURCE: "absent" (the package's own state: /etc/odbc.ini holds no [6693ddfc]) or
#   "listed" (an administrator registered it)
set -euo pipefail
E2E_NAME=package-clerk E2E_SERVER=${E2E_SERVER:-200}
source "$(dirname "$0")/lib.sh"
e2e_main "$@"

[ "$(id -u)" -ne 0 ] || e2e_fail "the session runs as root"
case ${CLERK_DATA_SOURCE:-} in
  absent) ! grep -qi '^[[:space:]]*\[[[:space:]]*6693ddfc[[:space:]]*\]' /etc/odbc.ini 2>/dev/null ||
    e2e_fail "/etc/odbc.ini lists the data source: $(cat /etc/odbc.ini)" ;;
  listed) grep -q '^\[6693ddfc\]' /etc/odbc.ini || e2e_fail "/etc/odbc.ini does not list the data source" ;;
  *) e2e_fail "CLERK_DATA_SOURCE is '${CLERK_DATA_SOURCE:-}', not absent or listed" ;;
esac
entry=/usr/share/applications/project1.desktop
command=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$command" ] || e2e_fail "$entry has no Exec line"

# Started as the menu starts it: the entry's command, the user's own home, no ODBCSYSINI.
E2E_FOLDER=$E2E_TMP
(cd / && exec env -u ODBCSYSINI -u XDG_CACHE_HOME HOME="$CLERK_HOME" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  $command) >"$E2E_FOLDER/program.log" 2>&1 &
E2E_APP_PID=$!
E2E_TEXTS=()
e2e_await_form
e2e_settle 1
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "the start showed ${#E2E_TEXTS[@]} message box(es): ${E2E_TEXTS[*]}"
xprop -id "$E2E_FORM" WM_CLASS | grep -q '"Project1"' || e2e_fail "WM_CLASS: $(xprop -id "$E2E_FORM" WM_CLASS)"

tail -n +2 "$E2E_SOURCE/city.csv" | cut -d, -f2 | tr -d '\r' | LC_ALL=C sort >"$E2E_TMP/sample-cities"
e2e_a11y cities | LC_ALL=C sort >"$E2E_TMP/window-cities"
diff "$E2E_TMP/sample-cities" "$E2E_TMP/window-cities" >&2 || e2e_fail "the window's city list differs from city.csv"
e2e_log "the window lists the $(wc -l <"$E2E_TMP/window-cities") cities"
e2e_close_program
[ "$E2E_EXIT" -eq 0 ] || e2e_fail "Project1 exited with $E2E_EXIT after the close request"
[ ${#E2E_TEXTS[@]} -eq 0 ] || e2e_fail "closing showed a message box"
kept=$CLERK_HOME/.cache/project1
written=$(find "$CLERK_HOME" -mindepth 1 ! -path "$CLERK_HOME/.cache" ! -path "$kept" ! -path "$kept/*")
[ -z "$written" ] || e2e_fail "the program wrote into the user's home: $written"
[ -n "$(find "$kept" -type f)" ] || e2e_fail "no table copy was kept in $kept"
open=$(find "$CLERK_HOME/.cache" -mindepth 1 \( -type d ! -perm 700 -o -type f ! -perm 600 -o ! -type d ! -type f \))
[ -z "$open" ] || e2e_fail "the kept copies are not the user's alone: $(ls -la "$kept")"

if [ "$CLERK_DATA_SOURCE" = absent ]; then
  e2e_log "passed without the system data source"
  exit 0
fi
# isql, as any unixODBC client does, leaves an empty .odbc.ini and its history in the home.
isql_out=$(echo 'select citynm from city' | env -u ODBCSYSINI HOME="$CLERK_HOME" timeout 30 isql -v 6693ddfc -b -d'|' 2>&1) ||
  e2e_fail "isql could not use the data source: $isql_out"
LC_ALL=C sort <<<"$isql_out" | diff "$E2E_TMP/sample-cities" - >&2 || e2e_fail "isql lists other cities than city.csv"
e2e_log "isql lists the same cities as that user"
e2e_log "passed"
