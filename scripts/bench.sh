#!/usr/bin/env bash
# Installs what is missing, builds, and runs every benchmark (bench/), then prints each figure
# beside its floors, the ratios and the goals. Each program runs its figure and its floors in
# one run, REPETITIONS times (default 5) in random interleaving, so that a load on the machine
# falls on both alike; figures are the medians. The programs that measure on screen run in a
# private X server (Xvfb) of their own. The raw results stay in BENCH_OUT (default
# build/bench-results) as Google Benchmark JSON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
repetitions=${REPETITIONS:-5}
results=${BENCH_OUT:-$build/bench-results}
export LC_ALL=C.UTF-8

"$root/scripts/build.sh" -DPROJECT1_BENCHMARKS=ON
mkdir -p "$results"

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(free -h | awk '/^Mem:/ {print $2}') memory, load $(cut -d' ' -f1-3 /proc/loadavg)"
run() {
  local name=$1; shift
  "$@" "$build/bench/bench_$name" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$results/$name.json" --benchmark_out_format=json
}
# A desktop session has a D-Bus session bus; without one, every Qt start would spawn dbus-launch.
on_screen=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" dbus-run-session --)
run keystroke "${on_screen[@]}"
run first_pick "${on_screen[@]}"
run start "${on_screen[@]}"
QT_QPA_PLATFORM=offscreen run district
QT_QPA_PLATFORM=offscreen run memory
run key_after_lookup "${on_screen[@]}"

# name <TAB> median: resident bytes where the benchmark counts them, else wall time in ns.
medians=$(jq -r '.benchmarks[] | select(.aggregate_name == "median")
  | [(.run_name | sub("/manual_time$"; "") | sub("/iterations:[0-9]+"; "")),
     (.resident_bytes // (.real_time * ({"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[.time_unit])))] | @tsv' "$results"/*.json)

# figure <TAB> floor <TAB> ratio goal (-: an earlier floor, printed so that the series stays
# comparable) <TAB> absolute goal in ns (0: none) <TAB> unit (time, bytes). The first floor of a
# figure does the same unavoidable work as the window.
goals='keystroke/Ed5_to_Ed6_drawn	keystroke/floor_two_bare_line_edits_drawn	1.1	0	time
keystroke/Ed5_to_Ed6_drawn	keystroke/floor_bare_line_edit_drawn	-	0	time
first_pick/first_city_pick	first_pick/floor_later_pick_same_city	1.5	0	time
district/tenfold_roads	district/floor_bare_sqlite_combo_tenfold	1.2	16000000	time
district/tenfold_roads	district/floor_bare_sqlite_plain_text_tenfold	-	0	time
district/tenfold_roads	district/floor_today	-	0	time
start/Project1_window_drawn	start/floor_same_24_plain_widgets	1.15	0	time
start/Project1_window_drawn	start/floor_window_one_chinese_caption	-	0	time
start/Project1_window_drawn_1000_other_data_sources	start/Project1_window_drawn	1.2	0	time
memory/tenfold_roads	memory/floor_today	1.5	0	bytes
key_after_lookup/national_enter_after_city_change	key_after_lookup/national_floor_enter_alone	-	16700000	time
key_after_lookup/tenfold_enter_after_city_change	key_after_lookup/tenfold_floor_enter_alone	-	16700000	time'

echo
echo "medians of $repetitions runs, interleaved at random"
awk -F'\t' -v medians="$medians" '
  function show(v, unit) {
    if (unit == "bytes") return sprintf("%.1f MiB", v / 1048576)
    return v >= 1e6 ? sprintf("%.2f ms", v / 1e6) : sprintf("%.2f us", v / 1e3)
  }
  BEGIN {
    n = split(medians, lines, "\n")
    for (i = 1; i <= n; i++) { split(lines[i], f, "\t"); value[f[1]] = f[2] }
  }
  {
    figure = value[$1]; floor = value[$2]
    if (figure == "" || floor == "" || floor == 0) { printf "%s: no result\n", $1; next }
    ratio = figure / floor
    line = sprintf("%-50s %10s   floor %10s (%s)   ratio %5.2f", $1, show(figure, $5), show(floor, $5), $2, ratio)
    if ($3 != "-") line = line sprintf(", goal <= %s: %s", $3, ratio <= $3 ? "met" : "MISSED")
    else if ($4 == 0) line = line " (earlier floor, for the series)"
    if ($4 > 0) line = line sprintf("; under %s: %s", show($4, $5), figure < $4 ? "met" : "MISSED")
    print line
  }' <<< "$goals"
echo
echo "raw results (Google Benchmark JSON): $results/"
echo "the table of latest figures, to update by hand: $root/docs/benchmarks.md"
