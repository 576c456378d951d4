#!/usr/bin/env bash
# Installs what is missing, builds, and runs every benchmark (bench/), then prints each figure
# beside its floors, the ratios and the goals. Each program runs its figure and its floors in
# one run, REPETITIONS times (default 5) in random interleaving, so that a load on the machine
# falls on both alike; figures are the medians. The programs that measure on screen run in a
# private X server (Xvfb) of their own. The raw results stay in BENCH_OUT (default
# build/bench-results) as Google Benchmark JSON.
#   BENCHMARKS   the programs to run (default: all; e.g. "usable_start storm")
#   PROJECT1     the Project1 that usable_start and storm measure (default: this build's); any
#                build's, with its project1-reader beside it
#   STORM_MAX    the largest storm (default 50; 10 for a quick run); STORM_SIZES the list
#                (default "1 10 25 50"); STORM_COLD=0 leaves the cold storms out;
#                STORM_REPETITIONS (default REPETITIONS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
repetitions=${REPETITIONS:-5}
results=${BENCH_OUT:-$build/bench-results}
benchmarks=${BENCHMARKS:-keystroke first_pick start district memory key_after_lookup usable_start storm}
storm_sizes=()
for size in ${STORM_SIZES:-1 10 25 50}; do
  [ "$size" -le "${STORM_MAX:-50}" ] && storm_sizes+=("$size")
done
export STORM_SIZES="${storm_sizes[*]}"
export LC_ALL=C.UTF-8

"$root/scripts/build.sh" -DPROJECT1_BENCHMARKS=ON
mkdir -p "$results"

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(free -h | awk '/^Mem:/ {print $2}') memory, load $(cut -d' ' -f1-3 /proc/loadavg)"
run() {
  local name=$1; shift
  case " $benchmarks " in *" $name "*) ;; *) return 0 ;; esac
  local times=$repetitions
  [ "$name" != storm ] || times=${STORM_REPETITIONS:-$repetitions}
  "$@" "$build/bench/bench_$name" --benchmark_repetitions="$times" --benchmark_enable_random_interleaving=true \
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
# These two start an X server for each window themselves.
run usable_start dbus-run-session --
run storm dbus-run-session --

# name <TAB> median: resident bytes where the benchmark counts them, else wall time in ns; and
# name:counter <TAB> the median of each counter in ms (as ns) or MiB (as bytes).
medians=$(for name in $benchmarks; do [ ! -f "$results/$name.json" ] || echo "$results/$name.json"; done \
  | xargs -r jq -r '.benchmarks[] | select(.aggregate_name == "median" or (.run_type == "iteration" and .repetitions == 1))
  | (.run_name | sub("/manual_time$"; "") | sub("/iterations:[0-9]+"; "")) as $name
  | ([$name, (.resident_bytes // (.real_time * ({"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[.time_unit])))] | @tsv),
    (to_entries[] | select(.key | test("_(ms|mib)$"))
     | [$name + ":" + .key, (if (.key | endswith("_ms")) then .value * 1e6 else .value * 1048576 end)] | @tsv)')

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
key_after_lookup/tenfold_enter_after_city_change	key_after_lookup/tenfold_floor_enter_alone	-	16700000	time
usable_start/Project1_warm	usable_start/floor_same_driver	1.2	0	time
usable_start/Project1_cold	usable_start/floor_same_driver	1.2	0	time
usable_start/Project1_warm	usable_start/floor_sqlite_cities	+	0	time
usable_start/floor_same_driver	usable_start/floor_sqlite_cities	+	0	time
usable_start/Project1_warm:cpu_ms	usable_start/floor_same_driver:cpu_ms	1.5	0	time
usable_start/Project1_cold:cpu_ms	usable_start/floor_same_driver:cpu_ms	1.5	0	time
usable_start/Project1_warm:window_cpu_ms	usable_start/floor_same_driver:cpu_ms	+	0	time
usable_start/Project1_warm:pss_mib	usable_start/floor_same_driver:pss_mib	1.5	0	bytes
usable_start/Project1_cold:pss_mib	usable_start/floor_same_driver:pss_mib	1.5	0	bytes
usable_start/Project1_warm:pss_anon_mib	usable_start/floor_same_driver:pss_anon_mib	+	0	bytes'
# The storms, warm first: to a usable pick (the median window and the slowest), the processor
# time to it, the memory, the keys.
starts=warm
[ "${STORM_COLD:-1}" = 0 ] || starts="warm cold"
for size in "${storm_sizes[@]}"; do
  for start in $starts; do
    figure=storm/$size/Project1_$start floor=storm/$size/floor_same_driver
    goals+="
$figure:pick_median_ms	$floor:pick_median_ms	1.3	0	time
$figure:pick_max_ms	$floor:pick_max_ms	1.3	0	time
$figure:cpu_median_ms	$floor:cpu_median_ms	1.5	0	time
$figure:pss_median_mib	$floor:pss_median_mib	1.5	0	bytes
$figure:key_p50_ms	$floor:key_p50_ms	1.1	0	time
$figure:key_p99_ms	$floor:key_p99_ms	1.1	0	time"
  done
done

echo
echo "medians of $repetitions runs (storms: ${STORM_REPETITIONS:-$repetitions}), interleaved at random"
awk -F'\t' -v medians="$medians" '
  function show(v, unit) {
    if (unit == "bytes") return sprintf("%.1f MiB", v / 1048576)
    return v >= 1e6 ? sprintf("%.2f ms", v / 1e6) : sprintf("%.2f us", v / 1e3)
  }
  BEGIN {
    n = split(medians, lines, "\n")
    for (i = 1; i <= n; i++) { split(lines[i], f, "\t"); value[f[1]] = f[2]; split(f[1], g, "/"); ran[g[1]] = 1 }
  }
  {
    figure = value[$1]; floor = value[$2]
    if (figure == "" || floor == "" || floor == 0) {
      split($1, program, "/")
      if (program[1] in ran) printf "%s: no result\n", $1
      next
    }
    ratio = figure / floor
    line = sprintf("%-50s %10s   floor %10s (%s)   ratio %5.2f", $1, show(figure, $5), show(floor, $5), $2, ratio)
    if ($3 == "+") line = line " (a further floor, no goal)"
    else if ($3 != "-") line = line sprintf(", goal <= %s: %s", $3, ratio <= $3 ? "met" : "MISSED")
    else if ($4 == 0) line = line " (earlier floor, for the series)"
    if ($4 > 0) line = line sprintf("; under %s: %s", show($4, $5), figure < $4 ? "met" : "MISSED")
    print line
  }' <<< "$goals"
echo
echo "raw results (Google Benchmark JSON): $results/"
echo "the table of latest figures, to update by hand: $root/docs/benchmarks.md"
