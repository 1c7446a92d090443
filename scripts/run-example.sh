#!/usr/bin/env bash
# Installs the dependencies, builds the example host program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
cmake --build build/release --target orbelan_example
./build/release/orbelan_example "$@"
