#!/usr/bin/env bash
# Cross-builds the Windows programs and tests with mingw-w64 (presets win64 and win32) and runs
# the tests under wine. Installs what it misses from Debian's packages (as root or via sudo).
#
#   bash scripts/windows.sh                   # build both, test win64
#   QUORVEL_WINE32=1 bash scripts/windows.sh  # also test win32 (installs wine32:i386, large)
#
# Wine runs in its own prefix under build/ with a Chinese locale, so the ANSI code page the
# tests meet is 936 (GBK), as on a Chinese Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

packages=(cmake ninja-build g++-mingw-w64-x86-64 g++-mingw-w64-i686 googletest libcli11-dev wine
          wine64 locales xvfb openbox xdotool xclip)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ "${QUORVEL_WINE32:-0}" = 1 ] && ! installed wine32:i386; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture for wine32"
    $sudo dpkg --add-architecture i386
  fi
  missing+=(wine32:i386)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine takes its ANSI code page from the Unix locale, which must exist to be chosen.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  echo "Generating the zh_CN.UTF-8 locale"
  $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

presets=(win64 win32)
for preset in "${presets[@]}"; do
  nice cmake --preset "$preset" >/dev/null
  nice cmake --build --preset "$preset" -j2
done

export WINEPREFIX=$root/build/wineprefix WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
# Windows under test need a display: always a private X server, since the window's tests move the
# pointer and type as a user does, which must not happen on a desktop someone is using.
xvfb_pid=""
stop() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap stop EXIT
for _ in 1 2 3 4 5; do
  display=:$((90 + RANDOM % 100))
  [ -e "/tmp/.X11-unix/X${display#:}" ] && continue
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  break
done
[ -n "$xvfb_pid" ] || { echo "no free display for Xvfb" >&2; exit 1; }
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display
mkdir -p "$WINEPREFIX"
# One server for the whole run, so every test does not start and stop its own (one already
# running for this prefix serves as well).
wineserver -p 2>/dev/null || true
if ! wine wineboot -i >/dev/null 2>&1; then
  # A prefix made before wine32 was installed fails to start now: it is made afresh.
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineserver -p 2>/dev/null || true
  wine wineboot -i >/dev/null 2>&1
fi
# No window manager runs on the private display: wine places and stacks its windows itself
# instead of waiting for one to answer.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1

tested=(win64)
[ "${QUORVEL_WINE32:-0}" = 1 ] && tested+=(win32)
for preset in "${tested[@]}"; do
  echo "== ctest --preset $preset"
  ctest --preset "$preset"
  # The real program with real X input, in a display and a prefix of its own.
  echo "== end to end: build/$preset/src/app/quorvel.exe"
  env -u DISPLAY -u WINEPREFIX bash tests/wine/end_to_end.sh "build/$preset/src/app/quorvel.exe"
done
[ "${QUORVEL_WINE32:-0}" = 1 ] || echo "win32 built, not run (QUORVEL_WINE32=1 runs it)"
