#!/usr/bin/env bash
# The demo saver on a private Xvfb with two monitors: /s draws on both and moves, a key ends it with
# exit code 0; -window-id draws inside the host's window only and ignores input; the settings
# dialog is clicked as a person would, OK stores the state and Cancel stores nothing.
# usage: xvfb_road.sh DEMO_SAVER DEMO_HOST OUTPUT_DIR
set -euo pipefail
demo=$1
demo_host=$2
out=$3
mkdir -p "$out"
rm -f "$out"/*.png "$out"/dialog.txt

. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 3840x1080 "$out"
unset ZELQ_DISPLAY XSCREENSAVER_WINDOW
export ZELQ_AUDIO=null
# GTK and fontconfig keep caches to the end of the process; leak reports there are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
xrandr --setmonitor left 1920/508x1080/286+0+0 none
xrandr --setmonitor right 1920/508x1080/286+1920+0 none
xrandr --listmonitors
# Xvfb keeps its whole-screen monitor beside ours; our two are what the saver reads first.

# The brightest channel sum in a region of a screenshot (0 for black).
brightness() { convert "$1" -crop "$2" +repage -format '%[fx:maxima.r+maxima.g+maxima.b]' info:; }
lit() { awk -v v="$1" 'BEGIN { exit !(v > 0.1) }'; }

echo "== /s over two monitors"
import -window root "$out/before.png"
"$demo" /s &
saver=$!
pids+=($saver)
# Start-up may be slow on a loaded machine: wait up to 30 s for both monitors to be drawn.
for _ in $(seq 60); do
  import -window root "$out/saver_1.png"
  lit "$(brightness "$out/saver_1.png" 1920x1080+0+0)" && lit "$(brightness "$out/saver_1.png" 1920x1080+1920+0)" && break
  sleep 0.5
done
lit "$(brightness "$out/saver_1.png" 1920x1080+0+0)" || fail "nothing drawn on the left monitor"
lit "$(brightness "$out/saver_1.png" 1920x1080+1920+0)" || fail "nothing drawn on the right monitor"
sleep 1
import -window root "$out/saver_2.png"
cmp -s "$out/saver_1.png" "$out/saver_2.png" && fail "two screenshots a second apart are the same"
xdotool key a
for _ in $(seq 40); do kill -0 $saver 2>/dev/null || break; sleep 0.05; done
kill -0 $saver 2>/dev/null && fail "a key press did not end the saver"
wait $saver || fail "the saver ended with $?"
echo "ended by a key, exit 0"

echo "== -window-id in a host window"
coproc HOST { "$demo_host"; }
pids+=($HOST_PID)
read -r host <&"${HOST[0]}"
sleep 0.5
import -window root "$out/host_before.png"
"$demo" -window-id "$host" &
saver=$!
pids+=($saver)
for _ in $(seq 60); do
  import -window root "$out/host_1.png"
  lit "$(brightness "$out/host_1.png" 400x300+100+100)" && break
  sleep 0.5
done
lit "$(brightness "$out/host_1.png" 400x300+100+100)" || fail "nothing drawn in the host window"
# Outside the host window the screen is as it was.
[ "$(convert "$out/host_1.png" -crop 800x400+1000+500 +repage -format '%#' info:)" = \
  "$(convert "$out/host_before.png" -crop 800x400+1000+500 +repage -format '%#' info:)" ] || fail "drawn outside the host window"
xdotool mousemove 300 250 click 1 key a
sleep 1
kill -0 $saver 2>/dev/null || fail "input to the host window ended the saver"
kill $saver
wait $saver 2>/dev/null || true
echo "drawn inside the host window only, input ignored"

echo "== the settings dialog"
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
DEMO_DIALOG_OUT="$out/dialog.txt" "$demo" /c &
dialog_pid=$!
pids+=($dialog_pid)
dialog=$(xdotool search --sync --name '^Demo Saver Settings$' | head -1)
sleep 1
import -window "$dialog" "$out/dialog.png"
click "$dialog" 16 17          # untick the check box
click "$dialog" 190 55         # the track bar at 8 of 0..10
click "$dialog" 40 96          # into the edit
xdotool key ctrl+a type 12
sleep 0.3
import -window "$dialog" "$out/dialog_changed.png"
click "$dialog" 45 171         # OK
for _ in $(seq 40); do kill -0 $dialog_pid 2>/dev/null || break; sleep 0.05; done
wait $dialog_pid || fail "the dialog ended with $?"
cat "$out/dialog.txt"
[ "$(cat "$out/dialog.txt")" = "check=0 speed=8 count=12 song=0" ] || fail "OK stored the wrong state"
rm -f "$out/dialog.txt"
DEMO_DIALOG_OUT="$out/dialog.txt" "$demo" /c &
dialog_pid=$!
pids+=($dialog_pid)
dialog=$(xdotool search --sync --name '^Demo Saver Settings$' | head -1)
sleep 1
click "$dialog" 16 17
click "$dialog" 150 171        # Cancel
wait $dialog_pid || fail "the dialog ended with $?"
[ -e "$out/dialog.txt" ] && fail "Cancel stored something"
echo "OK stores, Cancel does not"
echo "xvfb road: passed (screenshots in $out)"
