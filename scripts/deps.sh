#!/usr/bin/env bash
# Installs the Debian packages the build, the tests (and their coverage
# report) and the benchmarks need, when any is missing.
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
      g++-mingw-w64-x86-64-posix libicu-dev libglib2.0-dev
      nginx-light lighttpd python3 curl openssl tinyproxy gcovr)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  # The HTTP tests start nginx and lighttpd themselves: keep the packages'
  # services from starting (invoke-rc.d asks policy-rc.d; 101 refuses).
  held=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    held=1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  [ -z "$held" ] || $SUDO rm -f /usr/sbin/policy-rc.d
fi
