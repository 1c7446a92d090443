#!/usr/bin/env bash
# Installs the dependencies, builds everything under ASan and UBSan and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset ci
cmake --build build/ci
jobs=$(nproc)
ctest --test-dir build/ci --output-on-failure -j "$jobs"
