#!/usr/bin/env bash
# Builds the library and its tests twice, a plain build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, and runs every test in
# both; then the cross-thread tests, the Windows CE stand-in's kernel
# objects, window manager and Winsock, and the Windows CE loop and socket
# collection under ThreadSanitizer, the installed package as a host finds
# it, and the fuzz targets; last, the plain build's line coverage by folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=${JOBS:-$(nproc)}
# The seeded runs across subsystems (the hostile-network run and the soak)
# take a fixed seed here, so that a run meets the same cases each time (the
# soak's threads still interleave as they will); set the variables to
# explore others.  ZV_SOAK_SECONDS makes the soak longer than its minute.
export ZV_HOSTILE_SEED="${ZV_HOSTILE_SEED:-1}"
export ZV_SOAK_SEED="${ZV_SOAK_SEED:-1}"

# The plain build counts the library's lines as its tests run (gcov); the
# counts of an earlier run are cleared first.
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=ON -DZV_BENCH=ON \
      -DZV_COVERAGE=ON >/dev/null
cmake --build build/test -j"$jobs"
find build/test -name '*.gcda' -delete
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir build/test -j"$jobs" --output-on-failure | tee -a "$log"
# The network example on the Windows CE platform object: data: and gzip,
# the cookie store across a restart, a Digest header checked with hashlib.
./scripts/check-netcheck.sh build/test/examples/zvnetcheck
# Queued HTTP requests on the Windows CE loop against loopback servers
# (lengths, chunks, gzip, redirects, a stored Basic credential), each body's
# SHA-256 against curl's.
./scripts/check-zvget.sh build/test/examples/zvget

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DZV_TESTS=ON -DZV_SANITIZE=ON \
      -DZV_EXAMPLES=OFF >/dev/null
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan -j"$jobs" --output-on-failure | tee -a "$log"

# The cross-thread tests (callback queue, SQL manager, the Windows CE
# callback queue's wake-ups, the socket-event thread) and the stand-in's
# kernel objects, window manager and network monitor once more under
# ThreadSanitizer.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=ON -DZV_EXAMPLES=OFF \
      -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build/tsan -j"$jobs" --target platform_callback_test platform_sql_threads_test \
      wince_os_kernel_test wince_os_user_test wince_loop_test wince_os_winsock_test \
      wince_sockets_test wince_socket_messages_test platform_plugin_host_test system_startup_test
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/platform_callback_test --gtest_brief=1
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/platform_sql_threads_test --gtest_brief=1
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/wince_os_kernel_test --gtest_brief=1
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/wince_os_user_test --gtest_brief=1
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/wince_loop_test --gtest_brief=1
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/wince_os_winsock_test --gtest_brief=1
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/wince_sockets_test --gtest_brief=1
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/wince_socket_messages_test --gtest_brief=1
# Start-ups and shut-downs, the socket-event thread started and stopped with each.
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/system_startup_test --gtest_brief=1
# A plug-in's worker queuing asynchronous calls while the main thread runs them.
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/platform_plugin_host_test --gtest_brief=1 \
  --gtest_filter='*Async*'

# The installed package as a host finds it: headers on their own, pkg-config
# and find_package.
./scripts/check-install.sh

# Every libFuzzer target for a short, fixed time from its seed corpus, with a
# fixed random seed so that a run explores the same inputs each time.
ZV_FUZZ_SEED="${ZV_FUZZ_SEED:-1}" ./scripts/fuzz.sh "${ZV_FUZZ_SECONDS:-30}"

# What the plain build's tests and example checks ran of the library, as
# information (a report that cannot be made does not fail the run).
JOBS="$jobs" ./scripts/coverage.sh build/test || echo "coverage: no report could be made"

# One closing line for both test runs (set -e has stopped at any failure).
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | awk '{n += $1} END {print n + 0}')
echo "test programs: $total passed, 0 failed"
