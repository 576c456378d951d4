#!/usr/bin/env bash
# Installs what is missing, builds, and runs every benchmark (bench/), then prints each figure
# beside its floor, the ratio and the goals. Figures are medians of REPETITIONS runs (default 5).
# The raw results stay in BENCH_OUT (default build/bench-results) as Google Benchmark JSON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
repetitions=${REPETITIONS:-5}
results=${BENCH_OUT:-$build/bench-results}
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

"$root/scripts/build.sh" -DPROJECT1_BENCHMARKS=ON
mkdir -p "$results"

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(free -h | awk '/^Mem:/ {print $2}') memory"
for name in composition lookups first_use start; do
  "$build/bench/bench_$name" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json
done

# name <TAB> median wall time in nanoseconds, for every benchmark of every program.
medians=$(jq -r '.benchmarks[] | select(.aggregate_name == "median")
  | [(.run_name | sub("/manual_time$"; "")),
     (.real_time * ({"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[.time_unit]))] | @tsv' "$results"/*.json)

# figure <TAB> floors (summed, "+" between) <TAB> ratio goal <TAB> absolute goal in ns (0: none)
goals='composition/FinallAdrs_and_Ed6	composition/floor_concatenate_nine	5	20000
lookups/CB_cityChange	lookups/floor_sqlite_city_statements	3	16000000
lookups/CB_BlockChange	lookups/floor_sqlite_block_statement	3	16000000
first_use/engine_copy_three_tables	first_use/floor_mdb_export_three_tables	1.5	0
start/Project1_to_FormShow	start/floor_empty_window+start/floor_mdb_export_city	1.5	0'

echo
echo "medians of $repetitions runs"
awk -F'\t' -v medians="$medians" '
  function show(ns) { return ns >= 1e6 ? sprintf("%.2f ms", ns / 1e6) : sprintf("%.2f us", ns / 1e3) }
  BEGIN {
    n = split(medians, lines, "\n")
    for (i = 1; i <= n; i++) { split(lines[i], f, "\t"); value[f[1]] = f[2] }
  }
  {
    figure = value[$1]; floor = 0
    k = split($2, names, "+")
    for (i = 1; i <= k; i++) floor += value[names[i]]
    if (figure == "" || floor == 0) { printf "%s: no result\n", $1; next }
    ratio = figure / floor
    verdict = ratio <= $3 ? "met" : "MISSED"
    line = sprintf("%-36s %10s   floor %10s (%s)   ratio %6.2f, goal <= %s: %s", $1, show(figure), show(floor), $2, ratio, $3, verdict)
    if ($4 > 0) line = line sprintf("; under %s: %s", show($4), figure < $4 ? "met" : "MISSED")
    print line
  }
  END {
    if ("start/window_with_one_chinese_caption" in value)
      printf "%-36s %10s   (the empty window with one Chinese caption: what the fonts add)\n",
        "start/window_with_one_chinese_caption", show(value["start/window_with_one_chinese_caption"])
  }' <<< "$goals"
