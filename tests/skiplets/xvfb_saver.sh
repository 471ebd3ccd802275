#!/usr/bin/env bash
# The saver on a private Xvfb with two monitors: /s draws characters on both and they move, a key
# ends it promptly with exit code 0; -window-id and /p draw inside the host's window only and go
# on through input.
# usage: xvfb_saver.sh SAVER HOST OUTPUT_DIR
set -euo pipefail
saver=$1
host_program=$2
out=$3
mkdir -p "$out"
rm -f "$out"/*.png

. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 3840x1080 "$out"
unset ZELQ_DISPLAY XSCREENSAVER_WINDOW
export ZELQ_AUDIO=null
# A preference file of the user's own must not change what is drawn.
export XDG_CONFIG_HOME="$out/config"
xrandr --setmonitor left 1920/508x1080/286+0+0 none >/dev/null
xrandr --setmonitor right 1920/508x1080/286+1920+0 none >/dev/null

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

echo "== /s over two monitors"
"$saver" /s &
saver_pid=$!
pids+=($saver_pid)
wait_lit || fail "characters did not appear on both monitors"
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
echo "both monitors drawn and moving; ended by a key with exit 0"

host_run() {  # $1: the switch that names the host's window
  coproc HOST { "$host_program"; }
  pids+=($HOST_PID)
  read -r host <&"${HOST[0]}"
  sleep 0.5
  import -window root "$out/host_before.png"
  "$saver" $1 "$host" &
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
  kill $HOST_PID 2>/dev/null || true
  wait $HOST_PID 2>/dev/null || true
  echo "$1: drawn inside the host window only, input ignored"
}
echo "== host windows"
host_run -window-id
host_run /p
echo "xvfb saver: passed (screenshots in $out)"
