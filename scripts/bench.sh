#!/usr/bin/env bash
# Builds the release tree (no sanitizers: they would be most of what is measured) and runs
# the daemon benchmarks. Arguments go to pevo-bench (--quick, --only <section>, --keep, ...).
# Everything it starts runs in a temporary directory and is stopped before it ends.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-bench -G Ninja -DPEVO_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release \
      -DPEVO_TESTS=OFF > /dev/null
cmake --build build-bench --parallel 2 --target pevo-bench pevo-sandbox pevo-cli
exec build-bench/bin/pevo-bench "$@"
