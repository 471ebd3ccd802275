#!/usr/bin/env bash
# The saver as a user of xscreensaver meets it, installed by `cmake --install` (its component) into
# a scratch prefix, on a private Xvfb: a line in ~/.xscreensaver's programs names the installed
# saver with -root, as hacks are named. Blanking runs it (xscreensaver passes --root) and
# characters fill the screen; unblanking ends it without a crash report. The settings panel reads
# the installed description without a complaint (seen where xscreensaver-settings looks, through
# a mount namespace of the test's own) and its preview runs the saver in its own window (--root
# --window-id <id>), drawing characters there; killing the panel ends the preview within half a
# second. xscreensaver refuses to run hacks as root: run as root, the test runs it as nobody.
# Screenshots go to OUTPUT_DIR.
# usage: xscreensaver.sh CMAKE BUILD_DIR BUILT_SAVER OUTPUT_DIR
set -euo pipefail
cmake=$1
build=$2
built=$3
out=$4
here=$(dirname "$0")
mkdir -p "$out"
rm -rf "$out"/*.png "$out/home" "$out/prefix"
home=$out/home

# As root the daemon and the saver run as nobody, who must reach the saver, its libraries and the
# home: the prefix goes into a folder anyone may enter (a build tree may lie below one only root
# may enter).
stage=
prefix=$out/prefix
if [ "$(id -u)" = 0 ]; then
  stage=$(mktemp -d /tmp/skiplets-xscreensaver.XXXXXX)
  chmod 755 "$stage"
  prefix=$stage/prefix
  home=$stage/home
fi
"$cmake" --install "$build" --component saver --prefix "$prefix" >"$out/install.txt" || { cat "$out/install.txt"; exit 1; }
saver=$prefix/libexec/xscreensaver/skiplets
description=$prefix/share/xscreensaver/config/skiplets.xml
[ -x "$saver" ] || { echo "FAIL: the install put no saver at $saver"; exit 1; }
[ -f "$description" ] || { echo "FAIL: the install put no description at $description"; exit 1; }
# A build of shared libraries installs the saver without them: the build's own go beside it.
libraries=
if ldd "$saver" | grep -q 'not found'; then
  libraries=$prefix/build-libraries
  mkdir -p "$libraries"
  ldd "$built" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | while read -r library; do
    case $library in /lib/* | /lib64/* | /usr/*) ;; *) cp "$library" "$libraries/" ;; esac
  done
fi
chmod -R a+rX "$prefix"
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

echo "== the settings panel: the installed description and the preview"
# xscreensaver-settings reads descriptions from its own folder only: in a mount namespace of the
# test's, the installed one is there.
config=/usr/share/xscreensaver/config
namespace=()
if [ "$(id -u)" = 0 ]; then
  namespace=(unshare --mount --propagation private sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' "$(dirname "$description")" "$config")
else
  namespace=(unshare --user --map-root-user --mount sh -c
             'mount --bind "$0" "$1" && shift && exec unshare --user --map-user="$UID_OUTSIDE" --map-group="$GID_OUTSIDE" "$@"'
             "$(dirname "$description")" "$config")
  export UID_OUTSIDE=$(id -u) GID_OUTSIDE=$(id -g)
fi
if ! "${namespace[@]}" test -e "$config/skiplets.xml" 2>/dev/null; then
  echo "no mount namespace here: the description is checked as XML only"
  namespace=()
  xmllint --noout "$description" || fail "the installed description is not XML"
fi
"${namespace[@]}" "${user[@]}" env -i HOME="$home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin ZELQ_AUDIO=null \
  ${libraries:+LD_LIBRARY_PATH=$libraries} ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" \
  xscreensaver-settings --debug >"$out/settings.log" 2>&1 &
panel=$!
pids+=($panel)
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
if [ ${#namespace[@]} -gt 0 ]; then
  grep -q "reading $config/skiplets.xml" "$out/settings.log" || fail "the panel did not read the description ($out/settings.log)"
  if grep -E "skiplets.xml( does not exist|:[0-9]+: parser error)|WARNING: .*skiplets.xml" "$out/settings.log"; then
    fail "the panel found fault with the installed description"
  fi
  echo "the panel read the installed description without a complaint"
fi

# The panel killed: its preview's window goes with it. The preview, orphaned, waits for whoever
# reaps it: it has ended when it is a zombie.
kill -KILL "$panel"
start=$EPOCHREALTIME
for _ in $(seq 2000); do
  state=$(awk '{print $3}' "/proc/$preview/stat" 2>/dev/null || true)
  [ -z "$state" ] || [ "$state" = Z ] && break
  sleep 0.005
done
took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
wait "$panel" 2>/dev/null || true
awk -v t="$took" 'BEGIN { exit !(t < 0.5) }' || fail "the preview ended ${took} s after its panel was killed"
echo "the preview ended ${took} s after its panel was killed"
echo "xscreensaver: passed (screenshots in $out)"
