#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one for
# a fixed time from its seed corpus.
#   scripts/fuzz.sh                 every target, 30 s each
#   scripts/fuzz.sh 600 configdb    one target (tests/fuzz/configdb_fuzz.cpp)
#                                   for ten minutes
# ZV_FUZZ_SEED fixes libFuzzer's seed (0, the default, picks a new one).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
only=${2:-}
jobs=${JOBS:-$(nproc)}
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZV_FUZZ=ON -DZV_TESTS=OFF -DZV_EXAMPLES=OFF >/dev/null
cmake --build build/fuzz -j"$jobs"
# The targets run side by side in batches of one per core ($JOBS): each
# has a core to itself for the whole fixed time, and the run takes about
# that time once per batch.
pids=() names=() works=()
failed=0 ran=0
finish_batch() {
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "fuzz: ${names[$i]} FAILED"
      tail -60 "build/fuzz/${names[$i]}.log"
      failed=1
    fi
    rm -rf "${works[$i]}"
  done
  ran=$((ran + ${#pids[@]}))
  pids=() names=() works=()
}
for exe in build/fuzz/tests/fuzz/*_fuzz; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe" _fuzz)
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  work=$(mktemp -d)
  [ -d "tests/fuzz/corpus/$name" ] && cp -r "tests/fuzz/corpus/$name/." "$work/"
  echo "fuzz: $name for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$exe" -max_total_time="$seconds" -timeout=25 -seed="${ZV_FUZZ_SEED:-0}" -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="build/fuzz/$name-" "$work" > "build/fuzz/$name.log" 2>&1 &
  pids+=($!) names+=("$name") works+=("$work")
  [ ${#pids[@]} -lt "$jobs" ] || finish_batch
done
finish_batch
if [ "$ran" -eq 0 ]; then
  echo "fuzz: no target${only:+ named $only} (tests/fuzz/<name>_fuzz.cpp)"
  exit 2
fi
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: $ran targets ran clean"
