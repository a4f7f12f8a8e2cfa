#!/usr/bin/env bash
# The real quorvel.exe under wine in a virtual X display, driven by real X input: the names are
# pasted and typed, 立即搜索 and 未搜索到的文件列表 are clicked, and the copies, the report and
# config.ini are checked byte for byte on disk. config.ini starts as the Windows program left it,
# in code page 936, and one name lies outside that code page.
# Usage: end_to_end.sh QUORVEL_EXE [WINE]
set -euo pipefail
exe=$1
wine=${2:-wine}
for tool in Xvfb openbox xdotool xclip iconv wineserver; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

work=$(mktemp -d /tmp/quorvel-e2e.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=zh_CN.UTF-8
pids=()
cleanup() {
  wineserver -k 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -z "${QUORVEL_E2E_SHOT:-}" ] || import -window root "$QUORVEL_E2E_SHOT" 2>/dev/null || true
  exit 1
}

# A display of our own, with a window manager, so the window is placed and decorated as on a desktop.
exec 9<> <(:)
Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 display <&9 || fail "Xvfb did not start"
export DISPLAY=":$display"
openbox >/dev/null 2>&1 &
pids+=($!)
wineboot -i >/dev/null 2>&1 || true

# The tree, the save folder, and the program folder with the old program's settings.
tree=$work/tree save=$work/save program=$work/program
mkdir -p "$tree/sub/deep" "$save" "$program"
printf 'report bytes' >"$tree/报告.txt"
printf 'korean bytes' >"$tree/sub/한국어.txt"
head -c 70000 /dev/urandom >"$tree/sub/deep/plan.doc"
printf 'not asked for' >"$tree/other.txt"
cp "$exe" "$program/quorvel.exe"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
printf '[zhuce]\r\n搜索路径=%s\r\n保存路径=%s\r\n精确=真\r\n' "$(winpath "$tree")" "$(winpath "$save")" |
  iconv -f UTF-8 -t GBK >"$program/config.ini"

(cd "$program" && exec "$wine" quorvel.exe >/dev/null 2>&1) &
pids+=($!)
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '批量文件查找助手' | head -1) ||
  fail "the window did not appear"
sleep 2
xdotool windowactivate --sync "$wid" 2>/dev/null || true

# Client coordinates of the layout table; the X window of a decorated wine window is its client area.
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }

# The names: pasted (one of them outside code page 936), then one typed.
printf '报告\n한국어\n缺少的文件\n없는파일\n' | xclip -selection clipboard
click 100 200
xdotool key --clearmodifiers ctrl+v
sleep 0.5
xdotool key --clearmodifiers ctrl+End Return
xdotool type --delay 50 'plan'
sleep 0.5

click 43 439  # 立即搜索
for _ in $(seq 100); do
  [ "$(find "$save" -type f | wc -l)" -ge 3 ] && break
  sleep 0.2
done
cmp "$save/报告.txt" "$tree/报告.txt" || fail "报告.txt was not copied"
cmp "$save/한국어.txt" "$tree/sub/한국어.txt" || fail "한국어.txt was not copied"
cmp "$save/plan.doc" "$tree/sub/deep/plan.doc" || fail "plan.doc was not copied"
[ "$(find "$save" -type f | wc -l)" -eq 3 ] || fail "unexpected files in the save folder: $(ls "$save")"

# QUORVEL_E2E_SHOT=file.png keeps a picture of the window after the search, to look at.
if [ -n "${QUORVEL_E2E_SHOT:-}" ]; then sleep 1; import -window root "$QUORVEL_E2E_SHOT"; fi

# The report button is enabled once the search has ended.
report=$program/未搜到文件列表.txt
for _ in $(seq 50); do
  click 345 439  # 未搜索到的文件列表
  [ -f "$report" ] && break
  sleep 0.3
done
[ -f "$report" ] || fail "no report was written"
# A name outside code page 936 makes the report UTF-16 with its mark, so nothing is lost.
expected=fffe$(printf '缺少的文件\r\n없는파일\r\n' | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n')
actual=$(od -An -tx1 "$report" | tr -d ' \n')
[ "$actual" = "$expected" ] ||
  fail "report bytes: $actual, expected $expected"

# Closing the window stores the choices; config.ini stays in code page 936.
xdotool key --window "$wid" Escape
for _ in $(seq 50); do kill -0 "${pids[2]}" 2>/dev/null || break; sleep 0.2; done
iconv -f GBK -t UTF-8 "$program/config.ini" | grep -q "^搜索路径=$(winpath "$tree" | sed 's/\\/\\\\/g')" ||
  fail "config.ini lost its search path or is not in code page 936"
echo "end to end: copies, report and settings as expected"
