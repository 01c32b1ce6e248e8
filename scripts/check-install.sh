#!/usr/bin/env bash
# Installs a release build of the library into a temporary prefix, as a host
# would find it, and checks what it offers there: every installed header
# compiles on its own, the allocator's test seam is not exported, and an
# outside host builds and runs against it through pkg-config and through
# find_package(zvlibrary).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

cmake -S . -B build/install -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF -DZV_EXAMPLES=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build/install -j"$jobs"
cmake --install build/install >/dev/null
libdir=$(find "$prefix" -name 'libzvlibrary.so' -printf '%h\n' | head -1)
export PKG_CONFIG_PATH="$libdir/pkgconfig"

if nm -D --defined-only "$libdir/libzvlibrary.so" | grep -q ZVMemoryTestSeam; then
  echo "install check: the installed library exports the allocator's test seam" >&2
  exit 1
fi

# Each installed header on its own, in a file that includes nothing else.
cflags=$(pkg-config --cflags zvlibrary)
headers=$(cd "$prefix/include/zvlibrary" && find . -name '*.h' | sed 's|^\./||' | sort)
failed=0
for h in $headers; do
  printf '#include "%s"\n' "$h" >"$work/$(echo "$h" | tr / _).cpp"
done
ls "$work"/*.cpp | xargs -P "$jobs" -I{} sh -c \
  "g++ -std=c++17 -Wall -Wextra -fsyntax-only $cflags {} 2>{}.err || { echo 'does not compile on its own:' \$(head -1 {}); cat {}.err; exit 1; }" \
  || failed=1
[ "$failed" -eq 0 ] || exit 1
echo "install check: $(echo "$headers" | wc -w) installed headers compile on their own"

# The outside host through pkg-config ...
g++ -std=c++17 -Wall -Wextra tests/install/host.cpp -o "$work/host-pc" \
    $(pkg-config --cflags --libs zvlibrary) -Wl,-rpath,"$libdir"
"$work/host-pc"
# ... and through the CMake package.
cmake -S tests/install -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
"$work/host-cmake/host"
echo "install check: an outside host builds and runs through pkg-config and find_package"
