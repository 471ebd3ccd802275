#!/usr/bin/env bash
# The saver as a user of xscreensaver meets it, on a private Xvfb: a line in ~/.xscreensaver's
# programs names it with -root, as hacks are named. Blanking runs it (xscreensaver passes
# --root) and characters fill the screen; unblanking ends it without a crash report. The
# settings panel's preview runs it in its own window (--root --window-id <id>), and the
# characters are drawn there. xscreensaver refuses to run hacks as root: run as root, the test
# runs it as nobody. Screenshots go to OUTPUT_DIR.
# usage: xscreensaver.sh SKIPLETS OUTPUT_DIR
set -euo pipefail
saver=$1
out=$2
here=$(dirname "$0")
mkdir -p "$out"
rm -rf "$out"/*.png "$out/home"
home=$out/home

# As root the daemon and the saver run as nobody, who must reach the saver, its libraries and the
# home: a build tree below a folder only root may enter (a clone in /root or in a mktemp -d) is
# staged in a folder anyone may enter, the build's own libraries beside the saver.
stage=
libraries=
if [ "$(id -u)" = 0 ] && ! setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$saver"; then
  stage=$(mktemp -d /tmp/skiplets-xscreensaver.XXXXXX)
  chmod 755 "$stage"
  cp "$saver" "$stage/"
  ldd "$saver" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | while read -r library; do
    case $library in /lib/* | /lib64/* | /usr/*) ;; *) cp "$library" "$stage/" ;; esac
  done
  saver=$stage/$(basename "$saver")
  libraries=$stage
  home=$stage/home
fi
mkdir -p "$home"

. "$here/../support/xvfb.sh"
start_xvfb 1280x800 "$out"
[ -z "$stage" ] || trap 'stop_xvfb; rm -rf "$stage"' EXIT

cat >"$home/.xscreensaver" <<EOF
mode:		one
selected:	0
timeout:	0:30:00
lock:		False
splash:		False
fade:		False
unfade:		False
programs:	"Skiplets" $saver -root \n
EOF
# A user's session: its own HOME, nothing of ours in the environment.
user=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody:nogroup "$home"
  user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
as_user() {
  "${user[@]}" env -i HOME="$home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin ZELQ_AUDIO=null ${libraries:+LD_LIBRARY_PATH=$libraries} \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" "$@"
}
log=$home/xscreensaver.log

lit_pixels() { convert "$1" -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:; }
# Whether the picture of window $2 changes within 10 s of the screenshot $1 (characters fly).
moves() {
  local before
  before=$(convert "$1" -format '%#' info:)
  for _ in $(seq 20); do
    sleep 0.5
    import -window "$2" "$1.later.png" 2>/dev/null || continue
    [ "$(convert "$1.later.png" -format '%#' info:)" != "$before" ] && return 0
  done
  return 1
}
# The ids of the saver's processes whose command line holds $1.
savers_with() { pgrep -f -- "^$saver .*$1" || true; }

echo "== blanking runs it as a hack"
as_user xscreensaver --no-splash --verbose --log "$log" >"$out/daemon.txt" 2>&1 &
pids+=($!)
# A loaded machine can take long to start the daemon: up to a minute.
for _ in $(seq 600); do as_user xscreensaver-command -version >/dev/null 2>&1 && break; sleep 0.1; done
for _ in $(seq 30); do as_user xscreensaver-command -activate >/dev/null 2>&1 && break; sleep 1; done
for _ in $(seq 120); do
  import -window root "$out/xscreensaver_hack.png"
  [ "$(lit_pixels "$out/xscreensaver_hack.png")" -gt 2000 ] && break
  sleep 0.5
done
[ "$(lit_pixels "$out/xscreensaver_hack.png")" -gt 2000 ] ||
  { grep -i skiplets "$log" || true; tail -20 "$out/daemon.txt"; fail "no characters on the blanked screen ($out/xscreensaver_hack.png)"; }
grep -q -F -- "\"$saver --root\"" "$log" || fail "the hack was not started with --root"
[ -n "$(savers_with --root)" ] || fail "the hack is not running"
moves "$out/xscreensaver_hack.png" root || fail "nothing moves on the blanked screen"
echo "characters on the blanked screen, moving"

echo "== unblanking ends it quietly"
as_user xscreensaver-command -deactivate >/dev/null
for _ in $(seq 200); do [ -z "$(savers_with --root)" ] && break; sleep 0.05; done
[ -z "$(savers_with --root)" ] || fail "the hack outlived the unblanking by 10 s"
if grep -i -E "crashed|unknown switch|exited abnormally|exited with status" "$log" | grep -v -E "xscreensaver-(auth|systemd)"; then
  fail "xscreensaver reports a failure of the hack"
fi
echo "ended without a failure in xscreensaver's log"

echo "== the settings panel's preview"
as_user xscreensaver-settings >"$out/settings.log" 2>&1 &
pids+=($!)
preview=
for _ in $(seq 120); do
  preview=$(savers_with --window-id | head -1)
  [ -n "$preview" ] && break
  sleep 0.5
done
[ -n "$preview" ] || fail "the settings panel started no preview"
window=$(tr '\0' '\n' <"/proc/$preview/cmdline" | grep -A1 -x -- --window-id | tail -1)
for _ in $(seq 120); do
  import -window "$window" "$out/xscreensaver_preview.png" 2>/dev/null && [ "$(lit_pixels "$out/xscreensaver_preview.png")" -gt 200 ] && break
  sleep 0.5
done
[ "$(lit_pixels "$out/xscreensaver_preview.png")" -gt 200 ] || fail "no characters in the preview ($out/xscreensaver_preview.png)"
moves "$out/xscreensaver_preview.png" "$window" || fail "nothing moves in the preview"
import -window root "$out/xscreensaver_settings.png"
kill -0 "$preview" 2>/dev/null || fail "the preview ended"
echo "characters in the preview window $window, moving"
echo "xscreensaver: passed (screenshots in $out)"
