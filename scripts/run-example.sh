#!/usr/bin/env bash
# Installs what building it needs (not the test tools), builds the example host program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh build
cmake --preset release
cmake --build build/release --target orbelan_example
./build/release/orbelan_example "$@"
