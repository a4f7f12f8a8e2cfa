# Sourced by the benchmark scripts: the release build they share, the tree of run.sh, the timing
# of one command and the arithmetic of their tables.
SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$SRC/build/engine-release}

# Installs what the benchmarks need, then builds the given targets in BUILD (release).
build_targets() {
  "$SRC/scripts/deps.sh" bench
  cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD" --target "$@" -j2 >/dev/null
}

# Sets ROOT to the tree of $1 files in $2 folders under /tmp, made once by make_tree (which
# build_targets must have built) with its names files beside it.
bench_tree() {
  ROOT=/tmp/quorvel_bench_$1_$2
  if [[ ! -f $ROOT.done ]]; then
    rm -rf "$ROOT" "$ROOT".names_*.txt
    echo "making $1 files in $2 folders under $ROOT ..."
    "$BUILD/bench/make_tree" "$ROOT" "$1" "$2"
    touch "$ROOT.done"
  fi
}

# Seconds one command takes, its output discarded. Its exit status is not judged (quorvel-find
# ends with 1 when a name matched nothing), unless MUST_SUCCEED=1: then a failure is told on
# standard error.
seconds() {
  local s=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { ((${MUST_SUCCEED:-0})) && echo "failed: $*" >&2; } || true
  local e=$EPOCHREALTIME
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f\n", e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f\n", a / b }'; }

# 1 where the page cache can be dropped (root, a writable /proc/sys/vm), for the cold rows.
CAN_DROP=0
if sync 2>/dev/null && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then CAN_DROP=1; fi
