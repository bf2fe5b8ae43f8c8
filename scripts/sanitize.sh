#!/usr/bin/env bash
# Builds the tree with a sanitizer into its own build folder and runs the tests there.
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer (leak checks on), every test
#   scripts/sanitize.sh thread    ThreadSanitizer, the tests labelled "threaded"
# Extra arguments go to ctest (e.g. -R Playback).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
kind=${1:-address}
shift || true
case "$kind" in
  address) dir=${VANTORA_ASAN_DIR:-build-asan}; sanitize=address,undefined ;;
  thread) dir=${VANTORA_TSAN_DIR:-build-tsan}; sanitize=thread ;;
  *) echo "usage: $0 address|thread [ctest arguments]" >&2; exit 2 ;;
esac
export QT_QPA_PLATFORM=offscreen
unset VANTORA_BENCH VANTORA_BENCH_MAPPING
jobs=$(nproc 2>/dev/null || echo 4)
if [ "$kind" = address ]; then
  export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1:detect_stack_use_after_return=1
  export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1"
fi
# The build runs instrumented tools of its own (image rendering, the mapping
# file), so the options are in force from here on.
VANTORA_BUILD_DIR=$dir VANTORA_BUILD_TYPE=${VANTORA_SANITIZE_BUILD_TYPE:-Debug} bash scripts/build.sh \
  -DVANTORA_SANITIZE=$sanitize -DVANTORA_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" -DCMAKE_C_FLAGS="-fno-sanitize-recover=all"
cd "$dir"
if [ "$kind" = address ]; then
  ctest --output-on-failure --parallel "$jobs" --timeout 600 "$@"
else
  ctest --output-on-failure --parallel "$jobs" --timeout 600 -L threaded "$@"
fi
