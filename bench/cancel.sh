#!/usr/bin/env bash
# How long after a cancel every thread of a search has ended (bench/bench_cancel): during the
# walk of run.sh's tree (exact and fuzzy, 100 and 10,000 names) and during the copy of one large
# file, warm and, where the page cache can be dropped, cold.
#   bench/cancel.sh [FILES [FOLDERS [GB]]]   default run.sh's 1000000 files in 50000 folders, a 4 GB file
# Environment: REPS (default 20 cancels per row), BUILD (default build/engine-release).
set -euo pipefail

FILES=${1:-1000000}
FOLDERS=${2:-50000}
GB=${3:-4}
REPS=${REPS:-20}
source "$(dirname "$0")/common.sh"

build_targets make_tree bench_cancel
CANCEL=$BUILD/bench/bench_cancel

bench_tree "$FILES" "$FOLDERS"  # the tree of run.sh
BIG=/tmp/quorvel_cancel_${GB}g
if [[ ! -f $BIG.done ]]; then
  rm -rf "$BIG"
  mkdir -p "$BIG/in" "$BIG/save"
  echo "making a $GB GB file under $BIG ..."
  head -c "$((GB << 30))" /dev/urandom >"$BIG/in/large.bin"
  touch "$BIG.done"
fi
trap 'rm -rf "$BIG/save"/*' EXIT

temps=(warm)
if ((CAN_DROP)); then
  temps+=(cold)
else
  echo "no cold rows: the page cache cannot be dropped here (needs root, writable /proc/sys/vm)"
fi
echo "$REPS cancels per row; $(nproc) cores"
for t in "${temps[@]}"; do
  flag=()
  [[ $t == cold ]] && flag=(cold)
  for mode in exact fuzzy; do
    for n in 100 10000; do
      printf '%-6s %5s names: ' "$mode" "$n"
      "$CANCEL" walk "$ROOT" "$ROOT.names_$mode.txt" "$n" "$mode" "$REPS" "${flag[@]}" | tail -1
    done
  done
  # The copy is warm when the file is in the page cache, which a first read puts it in.
  [[ $t == warm ]] && cat "$BIG/in/large.bin" >/dev/null
  printf '%s GB copy: ' "$GB"
  "$CANCEL" copy "$BIG/in/large.bin" "$BIG/save" "$REPS" "${flag[@]}" | tail -2 | paste -sd ' '
done
