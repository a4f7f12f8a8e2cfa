#!/usr/bin/env bash
# Times the search that copies its matches into a save folder against the bare walk plus a
# plain copy of the same files, side by side in one run, medians of several repetitions.
#   bench/copy.sh [FILES [KB]]     default 20000 matching files of 64 KB
# The tree under /tmp holds FILES matching files in FILES / 20 folders two levels deep, each
# folder also with 20 empty files that match nothing. The peers:
#   walk      the one-thread floor walker (bench/floor_walk) over the tree;
#   cp        one cp process given every matching file at once (xargs -0 cp -t SAVE): GNU cp
#             copies them one after the other, with no process started per file;
#   cp -n1    a cp process per file (xargs -0 -n1 cp -t SAVE), for reference;
#   walk+cp   the walk and then cp, timed as one command, the sequence a script would run.
# Every timed run starts with an empty save folder and nothing left to write back (sync, untimed).
# Environment: REPS (default 5), COLD_REPS (default 3; runs after dropping the page cache, where
# root can write /proc/sys/vm/drop_caches), BUILD (default build/engine-release).
set -euo pipefail

FILES=${1:-20000}
KB=${2:-64}
REPS=${REPS:-5}
COLD_REPS=${COLD_REPS:-3}
source "$(dirname "$0")/common.sh"
MUST_SUCCEED=1  # every command here copies or walks, and must do it whole

build_targets floor_walk bench_search
FLOOR=$BUILD/bench/floor_walk
OURS=$BUILD/bench/bench_search

ROOT=/tmp/quorvel_copybench_${FILES}_${KB}
SAVE=$ROOT.save
if [[ ! -f $ROOT.done ]]; then
  rm -rf "$ROOT"
  echo "making $FILES files of $KB KB under $ROOT ..."
  per=20
  folders=$(((FILES + per - 1) / per))
  for ((f = 0; f < folders; f++)); do
    dir=$(printf '%s/Album %02d/Day %04d' "$ROOT" $((f % 10)) "$f")
    mkdir -p "$dir"
    count=$((FILES - f * per < per ? FILES - f * per : per))
    # Different bytes in every file, so no layer below can share or skip them.
    head -c $((count * KB * 1024)) /dev/urandom |
      split -b $((KB * 1024)) -d -a 2 --additional-suffix=.jpg - "$dir/photo_$(printf %05d "$f")_"
    touch "$dir"/notes_{00..19}.txt
  done
  touch "$ROOT.done"
fi
printf 'photo_\n' >"$ROOT.names"

TMP=$(mktemp -d)
trap 'rm -rf "$TMP" "$SAVE"' EXIT
find "$ROOT" -type f -name 'photo_*' -print0 >"$TMP/list"

fresh() {  # an empty save folder, nothing dirty; with "cold", an empty page cache too
  rm -rf "$SAVE"
  mkdir "$SAVE"
  sync
  if [[ ${1:-} == cold ]]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

ours() { QUORVEL_COPY_TO=$SAVE "$OURS" "$ROOT" "$ROOT.names" 1 fuzzy; }
walk() { "$FLOOR" "$ROOT"; }
cpAll() { xargs -0 cp -t "$SAVE" <"$TMP/list"; }
cpEach() { xargs -0 -n1 cp -t "$SAVE" <"$TMP/list"; }
walkThenCp() { "$FLOOR" "$ROOT" && cpAll; }

# The same copies: every matching file once in the save folder, under its own name.
fresh
ours >/dev/null
copies=$(find "$SAVE" -type f | wc -l)
[[ $copies == "$FILES" ]] || { echo "ours made $copies copies, not $FILES" >&2; exit 1; }

# Rounds: each round times every command once, in turn, so a slow stretch of the machine
# falls on all of them alike.
run() {  # warm|cold reps
  local mode=$1 reps=$2 i name
  for ((i = 0; i < reps; i++)); do
    for name in ours walk cpAll cpEach walkThenCp; do
      fresh "$mode"
      echo "$name $(seconds "$name")"
    done
  done >"$TMP/$mode"
}
med() { awk -v n="$2" '$1 == n { print $2 }' "$TMP/$1" | median; }

echo "tree: $FILES files of $KB KB in $(((FILES + 19) / 20)) folders; $(nproc) cores"
walk >/dev/null
run warm "$REPS"
modes=(warm)
if ((CAN_DROP)); then
  run cold "$COLD_REPS"
  modes+=(cold)
else
  echo "no cold rows: the page cache cannot be dropped here (needs root, writable /proc/sys/vm)"
fi
FMT='%-5s %5s %8s %8s %8s %8s %8s %10s %10s\n'
printf "$FMT" cache runs ours/s walk/s cp/s cp-n1/s walk+cp/s ours/walk+cp ours/cp-n1
for mode in "${modes[@]}"; do
  reps=$REPS
  [[ $mode == cold ]] && reps=$COLD_REPS
  o=$(med "$mode" ours) w=$(med "$mode" walk) c=$(med "$mode" cpAll) e=$(med "$mode" cpEach)
  wc=$(med "$mode" walkThenCp)
  printf "$FMT" "$mode" "$reps" "$o" "$w" "$c" "$e" "$wc" "$(ratio "$o" "$wc")" "$(ratio "$o" "$e")"
done
echo
echo "medians; ours/walk+cp: the search with its copies against the walk and then one cp"
echo "process copying the same files one after the other (target <= 1.00)."
