#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, address and undefined behaviour sanitizers) in a
# build of their own and runs each from its seed corpus for a bounded time. Fails when a target
# finds a fault; the input that shows it is kept under build/fuzz/.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (30 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

# clang-14 brings the compiler; libFuzzer's runtime and FuzzedDataProvider.h are in
# libclang-rt-14-dev.
packages=(cmake ninja-build clang-14 libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=build/fuzz
CXX=clang++-14 cmake -S fuzz -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"

failed=0
for target in settings text match mounts; do
  # The corpus grows in a scratch folder: the committed seeds stay small and as they are.
  work=$(mktemp -d)
  cp "fuzz/corpus/$target/"* "$work/"
  log="$build/$target.log"
  if "$build/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/$target-" "$work" >"$log" 2>&1; then
    echo "fuzz_$target: $(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, nothing found"
  else
    echo "fuzz_$target FOUND A FAULT: $log, input $build/$target-*"
    grep -E '^(settings|text|match|mounts)|^SUMMARY|ERROR' "$log" | head -5 || true
    failed=1
  fi
  rm -rf "$work"
done
exit $failed
