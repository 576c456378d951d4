#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: the whole suite on the normal
# build, then the library's tests again on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer. Both halves run whatever the other gives; the script fails at the
# end when either failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
sanitized=${SANITIZE_BUILD_DIR:-$root/build-sanitize}
export QT_QPA_PLATFORM=offscreen

failed=()
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 1900) || failed+=("the suite")

if BUILD_DIR="$sanitized" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Debug -DPROJECT1_SANITIZE=ON -DPROJECT1_BENCHMARKS=OFF; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  (cd "$sanitized" && ctest --output-on-failure -j"$(nproc)" --timeout 1900 -LE 'e2e|layers|format') || failed+=("the sanitized library tests")
else
  failed+=("the sanitized build")
fi

if [ ${#failed[@]} -gt 0 ]; then
  printf 'test.sh: FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "test.sh: every test passed, on the normal build and with the sanitizers"
