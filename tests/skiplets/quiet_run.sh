#!/usr/bin/env bash
# The saver run as a user runs it from a terminal writes nothing there: not the framework's debug
# lines, not the sound library's complaints about a machine without a sound card. Asked for with
# ZELQ_DEBUG_OUTPUT, the debug output goes to stderr or to a file, and a missing sound device is
# one line of it at most.
# usage: quiet_run.sh SAVER OUTPUT_DIR
set -euo pipefail
saver=$1
out=$2
mkdir -p "$out"
rm -rf "$out"/*
export HOME=$out/home XDG_CONFIG_HOME=$out/home/.config
mkdir -p "$HOME"
unset ZELQ_DEBUG_OUTPUT ZELQ_AUDIO ZELQ_SAVER_TICKS ZELQ_SAVER_PLACES XSCREENSAVER_WINDOW DISPLAY
# The in-memory display, ended after a few frames; the sound goes wherever ALSA's default PCM is.
export ZELQ_DISPLAY=headless ZELQ_HEADLESS_FRAMES=20
fail() { echo "FAIL: $*"; exit 1; }

"$saver" /s >"$out/stdout.txt" 2>"$out/stderr.txt" || fail "/s ended with $?"
[ ! -s "$out/stdout.txt" ] || fail "/s wrote to stdout: $(cat "$out/stdout.txt")"
[ ! -s "$out/stderr.txt" ] || fail "/s wrote to stderr: $(cat "$out/stderr.txt")"
echo "/s: nothing on the terminal"

ZELQ_DEBUG_OUTPUT=stderr "$saver" /s >"$out/stdout.txt" 2>"$out/stderr.txt" || fail "/s ended with $?"
grep -q "teshtchee" "$out/stderr.txt" || fail "ZELQ_DEBUG_OUTPUT=stderr showed no debug output"
[ "$(grep -c -i "alsa\|sound" "$out/stderr.txt" || true)" -le 1 ] || fail "more than one line about the sound device"
grep -i "alsa lib" "$out/stderr.txt" && fail "ALSA's own messages reached the terminal"
echo "ZELQ_DEBUG_OUTPUT=stderr: the debug output, at most one line on the sound device"

ZELQ_DEBUG_OUTPUT="$out/debug.txt" "$saver" /s >"$out/stdout.txt" 2>"$out/stderr.txt" || fail "/s ended with $?"
[ ! -s "$out/stderr.txt" ] || fail "with a file asked for, /s wrote to stderr: $(cat "$out/stderr.txt")"
grep -q "teshtchee" "$out/debug.txt" || fail "ZELQ_DEBUG_OUTPUT=<file> wrote nothing to the file"
echo "ZELQ_DEBUG_OUTPUT=<file>: the debug output in the file, nothing on the terminal"
