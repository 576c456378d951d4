#!/usr/bin/env bash
# Formats the C++ sources (product, tests, benchmarks, tools) with clang-format and the style of
# .clang-format at the root; with --check, changes nothing and fails if any file is not in that
# style. The tree is kept in clang-format 14's output (Debian 12's); another major version
# formats some constructs differently, so --check skips (exit 77) under one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
major=$(clang-format --version | sed -E 's/.*version ([0-9]+).*/\1/')
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  if [ "$major" != 14 ]; then
    echo "format.sh: clang-format $major here; the tree is kept in clang-format 14's output" >&2
    exit 77
  fi
  clang-format --dry-run -Werror "${files[@]}"
  echo "format.sh: ${#files[@]} files in the style of .clang-format"
else
  clang-format -i "${files[@]}"
fi
