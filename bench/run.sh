#!/usr/bin/env bash
# Times the search engine against the floor (a bare getdents64 walker), find and fdfind on a
# generated tree under /tmp, side by side in one run, medians of several repetitions.
#   bench/run.sh [FILES [FOLDERS]]     default 1000000 files in 50000 folders
# Environment: REPS (default 3), FIND_MAX_N (default 100: find at 1,000 names takes many
# minutes on the full tree), FD_MAX_N (default 10000), BUILD (build folder, default
# build/engine-release), COLD_REPS (default 1; cold runs drop the page cache first, which needs
# root and a writable /proc/sys/vm/drop_caches: elsewhere the cold columns stay empty and the
# run says so).
set -euo pipefail

FILES=${1:-1000000}
FOLDERS=${2:-50000}
REPS=${REPS:-3}
FIND_MAX_N=${FIND_MAX_N:-100}
FD_MAX_N=${FD_MAX_N:-10000}
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$SRC/build/engine-release}

"$SRC/scripts/deps.sh" bench
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target floor_walk make_tree fd_regex bench_search quorvel-find -j2 >/dev/null
FLOOR=$BUILD/bench/floor_walk
OURS=$BUILD/bench/bench_search
CLI=$BUILD/src/cli/quorvel-find
FD_REGEX=$BUILD/bench/fd_regex

ROOT=/tmp/quorvel_bench_${FILES}_${FOLDERS}
if [[ ! -f $ROOT.done ]]; then
  rm -rf "$ROOT" "$ROOT".names_*.txt
  echo "making $FILES files in $FOLDERS folders under $ROOT ..."
  "$BUILD/bench/make_tree" "$ROOT" "$FILES" "$FOLDERS"
  touch "$ROOT.done"
fi
FD=$(command -v fdfind || command -v fd || true)
[[ -n $FD ]] || echo "fdfind not found (apt-get install fd-find): its column stays empty"

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# Seconds one command takes, output discarded.
seconds() {
  local s=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  local e=$EPOCHREALTIME
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f\n", e - s }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timed() {  # median of REPS runs
  local i
  for ((i = 0; i < REPS; i++)); do seconds "$@"; done | median
}
COLD_REPS=${COLD_REPS:-1}
CAN_DROP=0
if sync 2>/dev/null && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then CAN_DROP=1; fi
cold() {  # median of COLD_REPS runs, each after dropping the page cache; empty when it cannot
  ((CAN_DROP)) || return 0
  local i
  for ((i = 0; i < COLD_REPS; i++)); do
    sync
    echo 3 >/proc/sys/vm/drop_caches
    seconds "$@"
  done | median
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f\n", a / b }'; }

find_args() {  # mode n file
  local mode=$1 n=$2 file=$3 first=1 name
  FIND_ARGS=("$ROOT" -type f "(")
  while IFS= read -r name; do
    ((first)) || FIND_ARGS+=(-o)
    first=0
    if [[ $mode == exact ]]; then
      FIND_ARGS+=(-iname "$name" -o -iname "$name.*")
    else
      FIND_ARGS+=(-iname "*$name*")
    fi
  done < <(head -n "$n" "$file")
  FIND_ARGS+=(")")
}

echo "warming the cache ..."
entries=$("$FLOOR" "$ROOT")
"$FLOOR" "$ROOT" >/dev/null
find "$ROOT" >/dev/null
echo "tree: $entries entries; repetitions: $REPS (medians); machine: $(nproc) cores"
floor=$(timed "$FLOOR" "$ROOT")
floor2=$(timed "$FLOOR" "$ROOT" 2)
floor8=$(timed "$FLOOR" "$ROOT" 8)
cfloor=$(cold "$FLOOR" "$ROOT")
cfloor2=$(cold "$FLOOR" "$ROOT" 2)
cfloor8=$(cold "$FLOOR" "$ROOT" 8)
echo "floor walker, warm: 1 thread ${floor} s, 2 threads ${floor2} s, 8 threads ${floor8} s"
if ((CAN_DROP)); then
  echo "floor walker, cold: 1 thread ${cfloor} s, 2 threads ${cfloor2} s, 8 threads ${cfloor8} s (median of $COLD_REPS)"
else
  echo "cold columns empty: the page cache cannot be dropped here (needs root, writable /proc/sys/vm)"
fi
"$FLOOR" "$ROOT" >/dev/null
echo
FMT='%-6s %6s %7s %7s %7s %7s %7s %7s %7s %7s %8s %8s %7s %7s %8s %7s %8s  %s\n'
printf "$FMT" mode N ours/s cli/s floor_x fl2_x fl8_x cold/s cfl2_x cfl8_x find/s find/ours fd/s \
  fd/ours fdcold/s cfd/cold rows peers_agree
for mode in exact fuzzy; do
  names=$ROOT.names_$mode.txt
  for n in 1 10 100 1000 10000; do
    ours=$(timed "$OURS" "$ROOT" "$names" "$n" "$mode")
    # The command line end to end: reading the names, printing every path.
    head -n "$n" "$names" >"$TMP/names"
    cliflags=()
    [[ $mode == fuzzy ]] && cliflags=(--fuzzy)
    cli=$(timed "$CLI" "${cliflags[@]}" --names "$TMP/names" "$ROOT")
    ocold=$(cold "$OURS" "$ROOT" "$names" "$n" "$mode")
    "$OURS" "$ROOT" "$names" "$n" "$mode" "$TMP/ours" >/dev/null
    sort -u "$TMP/ours" >"$TMP/ours.s"
    rows=$(wc -l <"$TMP/ours")
    agree=""
    findt="" fdt="" fdcold=""
    if ((n <= FIND_MAX_N)); then
      find_args "$mode" "$n" "$names"
      findt=$(timed find "${FIND_ARGS[@]}")
      find "${FIND_ARGS[@]}" | sort -u >"$TMP/find.s"
      cmp -s "$TMP/ours.s" "$TMP/find.s" && agree+="find=yes " || agree+="find=NO "
    else
      agree+="find=skipped "
    fi
    if [[ -n $FD ]] && ((n <= FD_MAX_N)); then
      re=$("$FD_REGEX" "$mode" "$n" "$names")
      fdt=$(timed "$FD" -uu --type f --ignore-case --regex "$re" "$ROOT")
      fdcold=$(cold "$FD" -uu --type f --ignore-case --regex "$re" "$ROOT")
      "$FD" -uu --type f --ignore-case --regex "$re" "$ROOT" | sort -u >"$TMP/fd.s"
      cmp -s "$TMP/ours.s" "$TMP/fd.s" && agree+="fd=yes" || agree+="fd=NO"
    else
      agree+="fd=skipped"
    fi
    printf "$FMT" "$mode" "$n" "$ours" "$cli" "$(ratio "$ours" "$floor")" "$(ratio "$ours" "$floor2")" \
      "$(ratio "$ours" "$floor8")" "${ocold:--}" "$(ratio "$ocold" "$cfloor2")" \
      "$(ratio "$ocold" "$cfloor8")" "${findt:--}" "$(ratio "$findt" "$ours")" "${fdt:--}" \
      "$(ratio "$fdt" "$ours")" "${fdcold:--}" "$(ratio "$fdcold" "$ocold")" "$rows" "$agree"
  done
done
echo
echo "listings in flight (QUORVEL_LISTERS), exact, 100 names: seconds warm / cold"
for k in 1 2 4 8 16; do
  w=$(QUORVEL_LISTERS=$k timed "$OURS" "$ROOT" "$ROOT.names_exact.txt" 100 exact)
  c=$(QUORVEL_LISTERS=$k cold "$OURS" "$ROOT" "$ROOT.names_exact.txt" 100 exact)
  printf '%4s listers: %8s warm %8s cold\n' "$k" "$w" "${c:--}"
done
"$FLOOR" "$ROOT" >/dev/null
echo
echo "cli/s: quorvel-find on the same names, paths printed to a discarded standard output."
echo "floor_x, fl2_x, fl8_x: ours / the floor walker on 1, 2 and 8 threads, warm (target for"
echo "fl2_x <= 1.25); cold/s: ours after dropping the page cache; cfl2_x, cfl8_x: that / the cold"
echo "2- and 8-thread floor (target for cfl8_x <= 1.15); find/ours, fd/ours: how many times longer"
echo "the peer took, warm; fdcold/s: fdfind cold, cfd/cold: that / ours cold. fdfind gets the names"
echo "as one regex of shared prefixes (fd_regex). Skipped: find above $FIND_MAX_N names"
echo "(FIND_MAX_N), fdfind above $FD_MAX_N (FD_MAX_N). Both run on all cores: ours lists ahead on"
echo "the default number of listers (QUORVEL_LISTERS sets it, as in the table above)."
echo "Rows: ours with duplicates (a file matching two names is listed twice); peers compared as sets."
