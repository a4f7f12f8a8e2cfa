#!/usr/bin/env bash
# Times the search engine against the floor (a bare getdents64 walker on 1, 2 and 8 threads),
# find and fdfind on a generated tree under /tmp, side by side in one run: in each row of the
# table the engine, the floors and fdfind take turns, one run each per round, so a slow stretch of
# a shared machine falls on all of them alike; medians over the rounds.
#   bench/run.sh [FILES [FOLDERS]]     default 1000000 files in 50000 folders
# Environment: REPS (warm rounds, default 5), COLD_REPS (cold rounds, default 3; each run after
# dropping the page cache, which needs root and a writable /proc/sys/vm/drop_caches: elsewhere the
# cold columns stay empty and the run says so), FIND_MAX_N (default 100: find at 1,000 names takes
# many minutes on the full tree), FD_MAX_N (default 10000), BUILD (build folder, default
# build/engine-release).
set -euo pipefail

FILES=${1:-1000000}
FOLDERS=${2:-50000}
REPS=${REPS:-5}
FIND_MAX_N=${FIND_MAX_N:-100}
FD_MAX_N=${FD_MAX_N:-10000}
source "$(dirname "$0")/common.sh"

build_targets floor_walk make_tree fd_regex bench_search quorvel-find
FLOOR=$BUILD/bench/floor_walk
OURS=$BUILD/bench/bench_search
CLI=$BUILD/src/cli/quorvel-find
FD_REGEX=$BUILD/bench/fd_regex

bench_tree "$FILES" "$FOLDERS"
FD=$(command -v fdfind || command -v fd || true)
[[ -n $FD ]] || echo "fdfind not found (apt-get install fd-find): its column stays empty"

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

timed() {  # median of REPS runs
  local i
  for ((i = 0; i < REPS; i++)); do seconds "$@"; done | median
}
COLD_REPS=${COLD_REPS:-3}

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

# Rounds: every named command once per round, in turn; "cold" drops the page cache before each.
# Lines "name seconds" into the file $1.
rounds() {  # file warm|cold count name...
  local out=$1 temp=$2 count=$3 i name
  shift 3
  for ((i = 0; i < count; i++)); do
    for name in "$@"; do
      if [[ $temp == cold ]]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
      fi
      echo "$name $(seconds "run_$name")"
    done
  done >"$out"
}
med() { awk -v n="$2" '$1 == n { print $2 }' "$1" | median; }
run_floor1() { "$FLOOR" "$ROOT"; }
run_floor2() { "$FLOOR" "$ROOT" 2; }
run_floor8() { "$FLOOR" "$ROOT" 8; }

echo "warming the cache ..."
entries=$("$FLOOR" "$ROOT")
find "$ROOT" >/dev/null
echo "tree: $entries entries; rounds: $REPS warm, $COLD_REPS cold (medians); machine: $(nproc) cores"
rounds "$TMP/floors" warm "$REPS" floor1 floor2 floor8
echo "floor walker, warm: 1 thread $(med "$TMP/floors" floor1) s, 2 threads $(med "$TMP/floors" floor2) s," \
  "8 threads $(med "$TMP/floors" floor8) s"
if ((CAN_DROP)); then
  rounds "$TMP/cfloors" cold "$COLD_REPS" floor1 floor2 floor8
  echo "floor walker, cold: 1 thread $(med "$TMP/cfloors" floor1) s, 2 threads" \
    "$(med "$TMP/cfloors" floor2) s, 8 threads $(med "$TMP/cfloors" floor8) s"
else
  echo "cold columns empty: the page cache cannot be dropped here (needs root, writable /proc/sys/vm)"
fi
echo
FMT='%-5s %5s | %6s %6s %6s %6s %5s %5s %6s %5s | %6s %6s %6s %6s %5s %5s %5s | %6s %5s | %6s %6s  %s\n'
printf "$FMT" mode N ours fl2 fl8 fd fl2_x fl8_x fd/ours cli ours fl2 fl8 fd fl2_x fl8_x \
  fd/ours find f/ours rows_d rows peers_agree
printf "$FMT" "" "" warm: "" "" "" "" "" "" "" cold: "" "" "" "" "" "" "" "" "" "" ""
for mode in exact fuzzy; do
  names=$ROOT.names_$mode.txt
  for n in 1 10 100 1000 10000; do
    head -n "$n" "$names" >"$TMP/names"
    cliflags=()
    [[ $mode == fuzzy ]] && cliflags=(--fuzzy)
    run_ours() { "$OURS" "$ROOT" "$names" "$n" "$mode"; }
    # The command line end to end: reading the names, printing every path.
    run_cli() { "$CLI" "${cliflags[@]}" --names "$TMP/names" "$ROOT"; }
    takers=(ours floor2 floor8)
    fdmode=0
    if [[ -n $FD ]] && ((n <= FD_MAX_N)); then
      re=$("$FD_REGEX" "$mode" "$n" "$names")
      run_fd() { "$FD" -uu --type f --ignore-case --regex "$re" "$ROOT"; }
      takers+=(fd)
      fdmode=1
    fi
    run_ours >/dev/null  # after the last row's cold runs: everything warm again
    rounds "$TMP/warm" warm "$REPS" "${takers[@]}" cli
    : >"$TMP/cold"
    ((CAN_DROP)) && rounds "$TMP/cold" cold "$COLD_REPS" "${takers[@]}"
    "$OURS" "$ROOT" "$names" "$n" "$mode" "$TMP/ours" >/dev/null
    sort -u "$TMP/ours" >"$TMP/ours.s"
    rows=$(wc -l <"$TMP/ours")
    rowsd=$(wc -l <"$TMP/ours.s")
    agree=""
    findt=""
    if ((n <= FIND_MAX_N)); then
      find_args "$mode" "$n" "$names"
      findt=$(timed find "${FIND_ARGS[@]}")
      find "${FIND_ARGS[@]}" | sort -u >"$TMP/find.s"
      cmp -s "$TMP/ours.s" "$TMP/find.s" && agree+="find=yes " || agree+="find=NO "
    else
      agree+="find=skipped "
    fi
    if ((fdmode)); then
      run_fd | sort -u >"$TMP/fd.s"
      cmp -s "$TMP/ours.s" "$TMP/fd.s" && agree+="fd=yes" || agree+="fd=NO"
    else
      agree+="fd=skipped"
    fi
    w=$(med "$TMP/warm" ours) w2=$(med "$TMP/warm" floor2) w8=$(med "$TMP/warm" floor8)
    wf=$(med "$TMP/warm" fd) c=$(med "$TMP/cold" ours) c2=$(med "$TMP/cold" floor2)
    c8=$(med "$TMP/cold" floor8) cf=$(med "$TMP/cold" fd)
    printf "$FMT" "$mode" "$n" "$w" "$w2" "$w8" "${wf:--}" "$(ratio "$w" "$w2")" "$(ratio "$w" "$w8")" \
      "$(ratio "$wf" "$w")" "$(med "$TMP/warm" cli)" "${c:--}" "${c2:--}" "${c8:--}" "${cf:--}" \
      "$(ratio "$c" "$c2")" "$(ratio "$c" "$c8")" "$(ratio "$cf" "$c")" "${findt:--}" \
      "$(ratio "$findt" "$w")" "$rowsd" "$rows" "$agree"
  done
done
echo
echo "listings in flight (QUORVEL_LISTERS), exact, 100 names: seconds warm / cold, medians"
names=$ROOT.names_exact.txt
for k in 1 2 4 8 16; do
  eval "run_l$k() { QUORVEL_LISTERS=$k \"\$OURS\" \"\$ROOT\" \"\$names\" 100 exact; }"
done
run_l8 >/dev/null
rounds "$TMP/lw" warm "$REPS" l1 l2 l4 l8 l16 floor2
: >"$TMP/lc"
((CAN_DROP)) && rounds "$TMP/lc" cold "$COLD_REPS" l1 l2 l4 l8 l16 floor8
for k in 1 2 4 8 16; do
  w=$(med "$TMP/lw" "l$k") c=$(med "$TMP/lc" "l$k")
  printf '%4s listers: %7s warm (x%s of the 2-thread floor) %7s cold (x%s of the 8-thread floor)\n' \
    "$k" "$w" "$(ratio "$w" "$(med "$TMP/lw" floor2)")" "${c:--}" "$(ratio "$c" "$(med "$TMP/lc" floor8)")"
done
"$FLOOR" "$ROOT" >/dev/null
echo
echo "Seconds, medians of the rounds of each row. ours: the engine (bench_search, search-only, the"
echo "default number of listers); fl2, fl8: the floor walker on 2 and 8 threads; fd: fdfind -uu,"
echo "given the names as one regex of shared prefixes (fd_regex); cli: quorvel-find end to end,"
echo "paths printed to a discarded standard output. fl2_x, fl8_x: ours / that floor (targets: warm"
echo "fl2_x <= 1.25, cold fl8_x <= 1.15); fd/ours, f/ours: how many times longer the peer took."
echo "Skipped: find above $FIND_MAX_N names (FIND_MAX_N), fdfind above $FD_MAX_N (FD_MAX_N)."
echo "rows_d: distinct paths, compared with the peers' as sets; rows: ours with duplicates (a file"
echo "matching two names is listed twice)."
