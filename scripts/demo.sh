#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Zelvarin and runs its demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVARIN_TESTS=OFF -DZELVARIN_BENCH=OFF
cmake --build build -j"$(nproc)" --target zelvarin
build/bin/zelvarin demo "${1:-demo}"
