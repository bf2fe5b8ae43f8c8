#!/usr/bin/env bash
# Installs the dependencies, builds and starts Vantora. Without a real bridge
# the program talks to the simulated encoder bench (VANTORA_BENCH picks the preset).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${VANTORA_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi
bash scripts/build.sh
cd "${VANTORA_BUILD_DIR:-build}/bin"
if [ -x ./vantora ]; then
  exec ./vantora "$@"
fi
echo "Built; the program itself is not part of this tree yet."
