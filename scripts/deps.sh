#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# when any is missing.
set -euo pipefail
pkgs=(cmake pkg-config g++ make
      libfreetype-dev libjemalloc-dev libsqlite3-dev sqlite3 libjpeg62-turbo-dev
      libpng-dev zlib1g-dev libssl-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      libcairo2-dev libpixman-1-dev libagg-dev librsvg2-bin
      fonts-dejavu-core fonts-dejavu-extra
      liburiparser-dev libcurl4-openssl-dev libevent-dev
      libturbojpeg0-dev libjpeg-turbo-progs
      clang-14 libclang-rt-14-dev publicsuffix
      g++-mingw-w64-x86-64-posix libicu-dev libglib2.0-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
