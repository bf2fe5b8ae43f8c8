#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${VANTORA_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi
# CI builds with warnings as errors.
if [ "${CI:-}" = "true" ]; then
  set -- -DVANTORA_WERROR=ON "$@"
fi
bash scripts/build.sh "$@"
cd "${VANTORA_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
# Tests choose their bench themselves.
unset VANTORA_BENCH VANTORA_BENCH_MAPPING
ctest --output-on-failure --parallel "$(nproc 2>/dev/null || echo 4)" --timeout 300
