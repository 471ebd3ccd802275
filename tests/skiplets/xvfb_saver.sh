#!/usr/bin/env bash
# The saver on a private Xvfb with two monitors: /s draws characters on both and they move, a key
# ends it promptly with exit code 0; -window-id and /p draw inside the host's window only and go
# on through input. Held still after a number of ticks, what the screen shows equals what
# ImageMagick draws from the archive's frames at the places the saver names (render_places.py),
# on both monitors and in the host's window, also after the host's window has grown. A preview
# whose host's window is destroyed ends with exit code 0 within half a second. No run writes
# anything to the terminal.
# usage: xvfb_saver.sh SAVER HOST ARCHIVE OUTPUT_DIR
set -euo pipefail
saver=$1
host_program=$2
archive=$3
out=$4
here=$(dirname "$0")
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.txt

. "$here/../support/xvfb.sh"
start_xvfb 3840x1080 "$out"
unset ZELQ_DISPLAY XSCREENSAVER_WINDOW ZELQ_DEBUG_OUTPUT ZELQ_SAVER_TICKS ZELQ_SAVER_PLACES
export ZELQ_AUDIO=null
# A preference file of the user's own must not change what is drawn.
export XDG_CONFIG_HOME="$out/config"
# Two monitors side by side; the left one takes the place of the screen's own, so that no third
# monitor covers both.
xrandr --setmonitor left 1920/508x1080/286+0+0 screen >/dev/null
xrandr --setmonitor right 1920/508x1080/286+1920+0 none >/dev/null
[ "$(xrandr --listmonitors | head -1)" = "Monitors: 2" ] || fail "the display does not have two monitors"

# Nothing on the terminal unless asked for.
quiet() { [ ! -s "$1" ] || { cat "$1"; fail "$2 wrote to the terminal"; }; }

# Pixels that are not black in a region of a screenshot.
lit_pixels() { convert "$1" -crop "$2" +repage -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:; }
# Waits until both halves of the screen show characters (start-up decodes every frame first).
wait_lit() {
  for _ in $(seq 60); do
    import -window root "$out/probe.png"
    if [ "$(lit_pixels "$out/probe.png" 1920x1080+0+0)" -gt 200 ] && [ "$(lit_pixels "$out/probe.png" 1920x1080+1920+0)" -gt 200 ]; then
      return 0
    fi
    sleep 0.5
  done
  return 1
}

# Waits for the places file of a saver held still, then compares the screen at x y with what
# ImageMagick draws from them; a copy with the sprites moved by 6 pixels must not pass (every
# sprite moves: the first may lie almost wholly outside its view, where a move shows nothing).
compare_held() {  # $1: places file, $2: name, $3 $4: where the saver's window lies on the screen
  for _ in $(seq 120); do [ -s "$1" ] && break; sleep 0.5; done
  [ -s "$1" ] || fail "$2: the saver named no places"
  sleep 0.5
  import -window root "$out/$2.png"
  grep -q '^sprite' "$1" || fail "$2: no sprite shown"
  python3 "$here/render_places.py" "$archive" "$1" "$out/$2_expected.png" "$out/$2.png" "$3" "$4" ||
    fail "$2: the screen differs from the independent drawing ($out/$2.png, $out/$2_expected.png)"
  awk '$1 == "sprite" { $4 += 6 } { print }' "$1" > "$1.moved"
  if python3 "$here/render_places.py" "$archive" "$1.moved" "$out/$2_moved.png" "$out/$2.png" "$3" "$4" >/dev/null; then
    fail "$2: sprites moved by 6 pixels passed the comparison"
  fi
}

echo "== /s over two monitors"
"$saver" /s 2>"$out/s_stderr.txt" >"$out/s_stdout.txt" &
saver_pid=$!
pids+=($saver_pid)
wait_lit || fail "characters did not appear on both monitors"
# A saver built to load its toolkit libraries on first call (SAVER_LAZY_LIBRARIES=1) runs full
# screen without them: neither the dialog's toolkit nor TLS nor the database is mapped.
if [ "${SAVER_LAZY_LIBRARIES:-0}" = 1 ]; then
  mapped=$(grep -oE 'lib(gtk-3|gdk-3|glib-2\.0|gobject-2\.0|pango-1\.0|rsvg-2|espeak-ng|secret-1|crypto|ssl|sqlite3)\.so[^ ]*' \
    "/proc/$saver_pid/maps" | sort -u | tr '\n' ' ' || true)
  [ -z "$mapped" ] || fail "/s mapped libraries only the dialog, text, speech, TLS or the database use: $mapped"
fi
import -window root "$out/saver_1.png"
sleep 1
import -window root "$out/saver_2.png"
for half in 1920x1080+0+0 1920x1080+1920+0; do
  a=$(convert "$out/saver_1.png" -crop $half +repage -format '%#' info:)
  b=$(convert "$out/saver_2.png" -crop $half +repage -format '%#' info:)
  [ "$a" != "$b" ] || fail "nothing moved on the monitor at $half in a second"
done
xdotool key a
for _ in $(seq 60); do kill -0 $saver_pid 2>/dev/null || break; sleep 0.05; done
kill -0 $saver_pid 2>/dev/null && fail "a key press did not end the saver within 3 s"
wait $saver_pid || fail "the saver ended with $?"
quiet "$out/s_stderr.txt" "/s"
quiet "$out/s_stdout.txt" "/s"
echo "both monitors drawn and moving; ended by a key with exit 0; nothing on the terminal"

echo "== /s held still: the screen against an independent drawing"
ZELQ_SAVER_TICKS=150 ZELQ_SAVER_PLACES="$out/places_s.txt" "$saver" /s 2>"$out/held_stderr.txt" &
saver_pid=$!
pids+=($saver_pid)
compare_held "$out/places_s.txt" held_s 0 0
[ "$(grep -c '^view' "$out/places_s.txt")" = 2 ] || fail "not one view per monitor"
grep -q '^view 0 0 1920 1080$' "$out/places_s.txt" || fail "no view on the left monitor"
grep -q '^view 1920 0 3840 1080$' "$out/places_s.txt" || fail "no view on the right monitor"
xdotool key a
wait $saver_pid || fail "the held saver ended with $?"
quiet "$out/held_stderr.txt" "/s held"
echo "the screen equals the independent drawing on both monitors"

host_run() {  # $1: the switch that names the host's window
  coproc HOST { exec "$host_program" 2>/dev/null; }
  # Bash forgets the coprocess's id once it has ended.
  host_pid=$HOST_PID
  pids+=($host_pid)
  read -r host <&"${HOST[0]}"
  sleep 0.5
  import -window root "$out/host_before.png"
  "$saver" $1 "$host" 2>"$out/host_stderr.txt" &
  saver_pid=$!
  pids+=($saver_pid)
  for _ in $(seq 60); do
    import -window root "$out/host_1.png"
    [ "$(lit_pixels "$out/host_1.png" 400x300+100+100)" -gt 50 ] && break
    sleep 0.5
  done
  [ "$(lit_pixels "$out/host_1.png" 400x300+100+100)" -gt 50 ] || fail "$1: nothing drawn in the host window"
  [ "$(convert "$out/host_1.png" -crop 3000x500+560+540 +repage -format '%#' info:)" = \
    "$(convert "$out/host_before.png" -crop 3000x500+560+540 +repage -format '%#' info:)" ] || fail "$1: drawn outside the host window"
  xdotool mousemove 300 250 click 1 key a
  sleep 1
  kill -0 $saver_pid 2>/dev/null || fail "$1: input to the host window ended the saver"
  kill $saver_pid
  wait $saver_pid 2>/dev/null || true
  quiet "$out/host_stderr.txt" "$1"
  # Held still in a host window of its own: the host's window lies at (100, 100).
  ZELQ_SAVER_TICKS=60 ZELQ_SAVER_PLACES="$out/places_host.txt" "$saver" $1 "$host" 2>"$out/host_stderr.txt" &
  saver_pid=$!
  pids+=($saver_pid)
  compare_held "$out/places_host.txt" "held_${1//[^a-z]/}" 100 100
  grep -q '^view 0 0 400 300$' "$out/places_host.txt" || fail "$1: not one view over the host's window"
  kill $saver_pid
  wait $saver_pid 2>/dev/null || true
  quiet "$out/host_stderr.txt" "$1"
  rm -f "$out/places_host.txt"
  kill $host_pid 2>/dev/null || true
  wait $host_pid 2>/dev/null || true
  echo "$1: drawn inside the host window only, input ignored, equal to the independent drawing"
}
# Starts the demo host and the saver in its window ($@: the saver's environment and switch);
# sets $host, $saver_pid and $host_pid, and waits until the saver draws in the host's window.
start_in_host() {
  local switch=$1
  shift
  coproc HOST { exec "$host_program" 2>/dev/null; }
  # Bash forgets the coprocess's id once it has ended.
  host_pid=$HOST_PID
  pids+=($host_pid)
  read -r host <&"${HOST[0]}"
  env "$@" "$saver" $switch "$host" 2>"$out/host_stderr.txt" >"$out/host_stdout.txt" &
  saver_pid=$!
  pids+=($saver_pid)
  for _ in $(seq 60); do
    import -window root "$out/host_1.png"
    [ "$(lit_pixels "$out/host_1.png" 400x300+100+100)" -gt 50 ] && return 0
    sleep 0.5
  done
  fail "$switch: nothing drawn in the host window"
}

echo "== host windows"
host_run -window-id
host_run /p

echo "== a host window that changes size: the preview follows it"
# Held still 150 ticks after the views were made for the window's size, so the places name the
# new size whether the resize came before the first hold or after it.
start_in_host --window-id ZELQ_SAVER_TICKS=150 ZELQ_SAVER_PLACES="$out/places_resized.txt"
xdotool windowsize "$host" 900 600
for _ in $(seq 240); do
  [ "$(head -1 "$out/places_resized.txt" 2>/dev/null)" = "window 900 600" ] && break
  sleep 0.5
done
[ "$(head -1 "$out/places_resized.txt" 2>/dev/null)" = "window 900 600" ] ||
  fail "the preview kept its first size: $(head -2 "$out/places_resized.txt" 2>/dev/null | tr '\n' ' ')"
grep -q '^view 0 0 900 600$' "$out/places_resized.txt" || fail "no view over the resized window"
compare_held "$out/places_resized.txt" held_resized 100 100
kill $saver_pid
wait $saver_pid 2>/dev/null || true
quiet "$out/host_stderr.txt" "the resized preview"
kill $host_pid 2>/dev/null || true
wait $host_pid 2>/dev/null || true
echo "drawn at 900x600 after the host grew from 400x300, equal to the independent drawing"

# Seconds until process $1 has ended, at most 10 (a child not yet reaped has ended too).
ended_after() {
  local start=$EPOCHREALTIME state
  for _ in $(seq 2000); do
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = Z ] && break
    sleep 0.005
  done
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}

echo "== the host window destroyed under a running preview: the saver ends quietly and at once"
took=()
for round in 1 2 3; do
  start_in_host /p
  kill $host_pid  # its connection closes, and the server destroys its window
  took+=("$(ended_after $saver_pid)")
  for _ in $(seq 200); do kill -0 $saver_pid 2>/dev/null || break; sleep 0.05; done
  kill -0 $saver_pid 2>/dev/null && fail "round $round: the saver outlived its host's window by 10 s"
  code=0
  wait $saver_pid || code=$?
  [ $code = 0 ] || { cat "$out/host_stderr.txt"; fail "round $round: the saver ended with $code"; }
  quiet "$out/host_stderr.txt" "round $round: the preview of a destroyed window"
  quiet "$out/host_stdout.txt" "round $round: the preview of a destroyed window"
  wait $host_pid 2>/dev/null || true
done
median=$(printf '%s\n' "${took[@]}" | sort -n | sed -n 2p)
awk -v m="$median" 'BEGIN { exit !(m < 0.5) }' || fail "the saver took ${took[*]} s to end after its host's window went (median over 0.5 s)"
echo "ended with exit 0 and nothing on the terminal, 3 of 3, in ${took[*]} s"
echo "xvfb saver: passed (screenshots in $out)"
