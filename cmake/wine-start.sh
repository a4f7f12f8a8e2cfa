#!/bin/sh
# The emulator the Windows toolchains run test programs with: wine (the first argument) and the
# program. Now and then wine ends at once, with nothing printed and a failure, before the program
# has started; such a run is made once more. A program that started has printed something (its
# test framework's header first), so a run that printed anything, passed or failed, stands.
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
attempt=1
while :; do
  "$@" >"$out" 2>&1
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 2 ]; then
    cat "$out"
    exit "$rc"
  fi
  echo "wine started nothing (exit $rc): once more" >&2
  attempt=2
done
