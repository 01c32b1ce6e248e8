#!/usr/bin/env bash
# Builds the library and its tests twice, a plain build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, and runs every test in
# both.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=${JOBS:-$(nproc)}

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=ON -DZV_BENCH=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test -j"$jobs" --output-on-failure

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DZV_TESTS=ON -DZV_SANITIZE=ON \
      -DZV_EXAMPLES=OFF >/dev/null
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan -j"$jobs" --output-on-failure

# Every libFuzzer target for a short, fixed time from its seed corpus.
./scripts/fuzz.sh "${ZV_FUZZ_SECONDS:-30}"
