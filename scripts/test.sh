#!/usr/bin/env bash
# Installs the dependencies, builds everything from scratch with the
# sanitizers on, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
rm -rf build
cmake -S . -B build -G Ninja -DPEVO_SANITIZE=ON -DPEVO_TESTS=ON
cmake --build build --parallel "$(nproc)"
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
