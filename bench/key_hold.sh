#!/usr/bin/env bash
# What the hold adds to a key typed right after a focus key, through a real input method on X
# (the program's own project1.keys debug lines time it): in the road box, which takes the input
# method, Tab and a digit at once (as keys come that waited behind a lookup; at a clerk's 20 ms a
# key the marker is back before the digit comes, and nothing is held); the digit waits until the
# input method has passed on the marker after the Tab. Beside it the same hold where no input method takes part: Shift+Tab
# from the lane box, whose marker comes straight back through the X server.
#   bench/key_hold.sh PROJECT1 SETUP_LIBRARY SOURCE_DIR fcitx5|ibus [ROUNDS [DELAY_MS]]
# Prints, for each, the median, 90th percentile and largest of the marker's round trip and of
# the time the digit (or the Left after Shift+Tab) was held.
set -euo pipefail
E2E_IME=${4:?usage: $0 PROJECT1 SETUP_LIBRARY SOURCE_DIR fcitx5|ibus [ROUNDS]}
ROUNDS=${5:-40}
DELAY=${6:-0}
E2E_NAME=bench-key-hold-$E2E_IME E2E_LIMIT=${BENCH_LIMIT:-400}
[ "$E2E_IME" = fcitx5 ] && E2E_SERVER=${E2E_SERVER:-380} || E2E_SERVER=${E2E_SERVER:-410}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/ime_lib.sh"
source "$(dirname "$0")/../tests/e2e/key_lib.sh"
e2e_main "$@"
e2e_start_ime "$E2E_IME" xcb classicui
export QT_LOGGING_RULES="project1.keys.debug=true"

folder=$(e2e_folder with-database)
cp "$E2E_SOURCE/data/commondb1.mdb" "$folder/commondb1.mdb"
e2e_start_settled "$folder"
key_expect_ime
e2e_key Return Return Return
e2e_expect_focus CB_Address
log=$E2E_FOLDER/program.log
skip=$(grep -c 'project1.keys: marker [0-9]* back' "$log" || true)
for ((n = 1; n <= ROUNDS; n++)); do
  burst "$DELAY" Tab 5 BackSpace shift+Tab Left
  e2e_expect_focus CB_Address "round $n"
done
e2e_expect_boxes "after the rounds" CB_Address= Ed1=

# Per hold after the first SKIP: its marker's round trip, and how long the press typed after the
# focus key was held (after Tab the second event held, behind the Tab's release; after Shift+Tab
# the third, behind the releases of Tab and Shift).
# Holds alternate: the Tab's through the input method, the Shift+Tab's past it.
awk -v skip="$skip" '
  / marker [0-9]+ back after / { hold++; held = 0; if (hold > skip) { kind = (hold - skip) % 2 ? "im" : "x"; trip[kind] = trip[kind] " " $(NF - 1) } }
  / a key held [0-9]+ ms goes on/ { held++; if (hold > skip && held == (kind == "im" ? 2 : 3)) wait[kind] = wait[kind] " " $(NF - 3) }
  function report(name, values,   n, v, i, j, t, sorted) {
    n = split(values, v, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    printf "%-58s n=%d median=%s p90=%s max=%s ms\n", name, n, v[int((n + 1) / 2)], v[int(n * 0.9 + 0.5)], v[n]
  }
  END {
    report("marker round trip, through the input method (Tab)", trip["im"])
    report("the key after Tab, held", wait["im"])
    report("marker round trip, past it (Shift+Tab from a number box)", trip["x"])
    report("the key after Shift+Tab, held", wait["x"])
  }' "$log" | while IFS= read -r line; do e2e_log "$line"; done
e2e_close_with_zero
