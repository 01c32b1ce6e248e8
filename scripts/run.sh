#!/usr/bin/env bash
# Builds and installs the library, then runs the example host.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
cmake --install build/release >/dev/null
ldconfig 2>/dev/null || true
zvhello
zvscene
zvcebase
zvcesock
zvstorage
zvcehost
zvcesystem
