#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: the whole suite on the normal
# build, then the library's tests again on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
sanitized=${SANITIZE_BUILD_DIR:-$root/build-sanitize}
export QT_QPA_PLATFORM=offscreen

"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 600)

BUILD_DIR="$sanitized" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Debug -DPROJECT1_SANITIZE=ON -DPROJECT1_BENCHMARKS=OFF
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$sanitized" && ctest --output-on-failure -j"$(nproc)" --timeout 600 -LE e2e)
