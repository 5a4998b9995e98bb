#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Zelvarin and runs its demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
# Through ccache (which deps.sh installs), so that building again in a fresh clone or an emptied folder reuses
# what this machine compiled before.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVARIN_TESTS=OFF -DZELVARIN_BENCH=OFF \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
cmake --build build -j"$(nproc)" --target zelvarin
build/bin/zelvarin demo "${1:-demo}"
