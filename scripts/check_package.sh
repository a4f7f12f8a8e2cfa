#!/usr/bin/env bash
# Builds the package, checks what it holds, then starts the program from an unpacked copy as an
# unprivileged user, twice, and checks that its settings live in that user's XDG folder.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(bash scripts/package.sh | tail -n 1)
fail() { echo "check_package: $*" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in ./usr/bin/quorvel ./usr/bin/quorvel-find ./usr/share/applications/quorvel.desktop \
  ./usr/share/icons/hicolor/scalable/apps/quorvel.svg \
  ./usr/share/icons/hicolor/256x256/apps/quorvel.png \
  ./usr/share/metainfo/io.github.quorvel.Quorvel.metainfo.xml \
  ./usr/share/man/man1/quorvel-find.1; do
  grep -qxF "$f" <<<"$contents" || fail "missing $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in fonts-wqy-microhei libqt6widgets6 libc6; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/quorvel.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.quorvel.Quorvel.metainfo.xml" >/dev/null
file "$root/usr/share/icons/hicolor/256x256/apps/quorvel.png" | grep -q '256 x 256' || fail "icon size"
"$root/usr/bin/quorvel-find" --version | grep -q '^quorvel-find ' || fail "quorvel-find --version"

# The program folder read-only, as an installed one is; the user's home its own.
chmod -R a+rX,a-w "$root/usr"
chmod 755 "$root"
user=nobody
home=$root/home
mkdir -p "$home"
if [[ $(id -u) -eq 0 ]]; then chown "$user" "$home"; as=(setpriv --reuid="$user" --regid=nogroup --clear-groups); else as=(); fi
start() {  # the window, ended as closing it does once it is up
  "${as[@]}" env -i HOME="$home" XDG_CONFIG_HOME= QT_QPA_PLATFORM=offscreen PATH=/usr/bin:/bin \
    timeout -s TERM -k 20 5 "$root/usr/bin/quorvel" || true
}
# The first start makes the XDG folder and writes nothing beside the program.
start
[[ -d $home/.config/quorvel ]] || fail "no XDG settings folder after one start"
[[ ! -e $root/usr/bin/config.ini ]] || fail "settings beside an installed program"
# A saved folder there is restored at the next start, and the restore stores it back (a new
# file by the atomic rename): the settings are read and written in the XDG folder.
ini=$home/.config/quorvel/config.ini
printf '[zhuce]\r\n搜索路径=/srv/photos\r\n' >"$ini"
[[ $(id -u) -ne 0 ]] || chown "$user" "$ini"
before=$(stat -c %i "$ini")
start
[[ -f $ini ]] || fail "the XDG settings file is gone after a second start"
[[ $(stat -c %i "$ini") != "$before" ]] || fail "the second start did not store its settings"
grep -q '搜索路径=/srv/photos' "$ini" || fail "the saved folder was not kept: $(cat "$ini")"
[[ ! -e $root/usr/bin/config.ini ]] || fail "settings beside an installed program"
echo "check_package: ok ($deb)"
