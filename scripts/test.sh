#!/usr/bin/env bash
# Builds and runs every test without a display: the whole suite under address and undefined
# behaviour sanitizers, the threaded tests under ThreadSanitizer, the Debian package's check,
# each fuzz target for a bounded time, then the Windows build and its tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
# The Debian package: its contents, its desktop files, and an installed start as a plain user.
scripts/check_package.sh

scripts/fuzz.sh

# The Windows programs, cross-built, and their tests under wine (in an X server of their own).
env -u DISPLAY bash scripts/windows.sh
