#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy at the root) over the product's sources, each as the
# build compiles it, and fails on any finding. Argument: the build folder (default: build), which
# holds compile_commands.json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
commands=$build/compile_commands.json
[ -f "$commands" ] || { echo "tidy.sh: no $commands (configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2; exit 1; }
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4

# The product's folders; the tests, the benchmarks and what the build generates are left out.
jq -r --arg root "$root/" \
  '.[].file | select(startswith($root)) | ltrimstr($root) | select(test("^(address|app|data|platform|ui|tools)/"))' \
  "$commands" | sort -u | (cd "$root" && xargs -r -P"$jobs" -n1 clang-tidy -p "$build" --quiet --warnings-as-errors='*') \
  2>&1 | { grep -v '^[0-9]* warnings\? generated\.$' || true; }
