#!/usr/bin/env bash
# Builds every fuzz target with clang into build-fuzz/ and runs each one for the
# given number of seconds (default 30). Fails on the first crash, leak, timeout
# or memory blow-up; the input that caused it is left in
# build-fuzz/fuzz/<target>/artifacts/.
#   scripts/fuzz.sh [seconds] [target...]
# VANTORA_FUZZ_JOBS runs that many targets at once (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-30}
shift || true
dir=${VANTORA_FUZZ_DIR:-build-fuzz}
jobs=${VANTORA_FUZZ_JOBS:-1}

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTORA_FUZZ=ON -DVANTORA_BUILD_TESTS=OFF -DVANTORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" --target vantora_fuzzers --parallel "$(nproc 2>/dev/null || echo 4)"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$dir/fuzz/targets"
fi

# A 1 MiB stack, as the program's main thread has on Windows: deep recursion
# on hostile input then shows on inputs of a few kilobytes.
ulimit -s 1024
export QT_QPA_PLATFORM=offscreen
unset VANTORA_BENCH VANTORA_BENCH_MAPPING
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0

run() {
  local name=$1 work="$dir/fuzz/$1"
  mkdir -p "$work/corpus" "$work/artifacts"
  local inputs=("$work/corpus" "$work/seeds")
  if [ -d "fuzz/regressions/$name" ]; then
    inputs+=("fuzz/regressions/$name")
  fi
  # -max_len and any other options of the target, from its CMake entry.
  local options
  read -r -a options < "$work/options"
  echo "== $name: ${seconds}s"
  if "$dir/bin/fuzz_$name" "${options[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${inputs[@]}" \
      >"$work/log" 2>&1; then
    grep -E '^#[0-9]+.*DONE|^stat::number_of_executed_units' "$work/log" | sed "s/^/$name: /" || true
    return 0
  fi
  echo "== $name FAILED; the last lines of $work/log:" >&2
  tail -n 60 "$work/log" >&2
  return 1
}

status=0
pids=()
for name in "${targets[@]}"; do
  if [ ! -x "$dir/bin/fuzz_$name" ]; then
    echo "no fuzz target $name (known: $(tr '\n' ' ' < "$dir/fuzz/targets"))" >&2
    exit 2
  fi
  run "$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
if [ $status -ne 0 ]; then
  echo "fuzzing found a fault" >&2
fi
exit $status
