#!/usr/bin/env bash
# Builds the Debian package in build/package/: both programs in /usr/bin, the menu entry, the
# icon, the AppStream data and the manual page; dependencies worked out from the binaries.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
  -DQUORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target quorvel quorvel-find -j "$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/quorvel_*.deb
