#!/usr/bin/env bash
# The X server goes away (killed, or ended by its session) under the saver's full screen, under a
# preview in a host's window and under the settings dialog: each ends promptly, quietly (nothing
# on stdout or stderr: no Xlib or GTK lines) and with exit code 0, the session's end being no
# failure of the saver.
# usage: x_server_gone.sh SAVER HOST OUTPUT_DIR
set -euo pipefail
saver=$1
host_program=$2
out=$3
here=$(dirname "$0")
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.txt
unset ZELQ_DISPLAY XSCREENSAVER_WINDOW ZELQ_DEBUG_OUTPUT ZELQ_SAVER_TICKS ZELQ_SAVER_PLACES
export ZELQ_AUDIO=null XDG_CONFIG_HOME="$out/config"
# GTK and fontconfig keep caches to the end of the process; leak reports there are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
. "$here/../support/xvfb.sh"

lit_pixels() { convert "$1" -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:; }
# Waits until the root window shows characters.
wait_lit() {
  for _ in $(seq 120); do
    import -window root "$out/probe.png" 2>/dev/null && [ "$(lit_pixels "$out/probe.png")" -gt 200 ] && return 0
    sleep 0.25
  done
  fail "$1: nothing drawn"
}

# gone NAME SIGNAL: kills the X server with the signal and checks how $pid ended.
gone() {
  kill -"$2" "$xvfb"
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "$1: still running 10 s after the X server went"; }
  local code=0
  wait "$pid" || code=$?
  for f in "$out/$1_stdout.txt" "$out/$1_stderr.txt"; do
    [ ! -s "$f" ] || { cat "$f"; fail "$1: wrote to the terminal when the X server went"; }
  done
  [ "$code" = 0 ] || fail "$1: ended with $code when the X server went"
  wait "$xvfb" 2>/dev/null || true
  echo "$1: ended quietly with exit 0 after SIG$2 to the X server"
}

echo "== full screen"
start_xvfb 1280x800 "$out"
"$saver" /s >"$out/full_screen_stdout.txt" 2>"$out/full_screen_stderr.txt" &
pid=$!
wait_lit "/s"
gone full_screen KILL

echo "== a preview in a host's window"
start_xvfb 1280x800 "$out"
coproc HOST { exec "$host_program" 2>/dev/null; }
pids+=($HOST_PID)
read -r host <&"${HOST[0]}"
"$saver" --window-id "$host" >"$out/preview_stdout.txt" 2>"$out/preview_stderr.txt" &
pid=$!
wait_lit "--window-id"
gone preview TERM

echo "== the settings dialog"
start_xvfb 1280x800 "$out"
"$saver" /c >"$out/dialog_stdout.txt" 2>"$out/dialog_stderr.txt" &
pid=$!
timeout 60 xdotool search --sync --onlyvisible --pid $pid --class skiplets >/dev/null || fail "/c: no dialog"
sleep 0.5
gone dialog KILL
echo "x server gone: passed"
