#!/usr/bin/env bash
# The saver run as a user runs it from a terminal writes nothing there: not the framework's debug
# lines, not the sound library's complaints about a machine without a sound card; and it leaves
# nothing in a fresh HOME (the preference file comes only with a change). Asked for with
# ZELQ_DEBUG_OUTPUT, the debug output goes to stderr or to a file, in whole lines that are all
# documented: a missing sound device is one line of it at most, and the last says the framework
# ended.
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
left=$(find "$HOME" -mindepth 1 -not -type d)
[ -z "$left" ] || fail "/s left files in HOME: $left"
echo "/s: nothing left in HOME"

ZELQ_DEBUG_OUTPUT=stderr "$saver" /s >"$out/stdout.txt" 2>"$out/stderr.txt" || fail "/s ended with $?"
[ "$(tail -n 1 "$out/stderr.txt")" = "quelm terminating!" ] || fail "ZELQ_DEBUG_OUTPUT=stderr did not end with the framework's end: $(cat "$out/stderr.txt")"
[ "$(tail -c 1 "$out/stderr.txt" | od -An -c | tr -d ' ')" = '\n' ] || fail "the debug output does not end a line"
stray=$(grep -v -x -E 'wave: no sound device \(.*\), playing silently|quelm terminating!' "$out/stderr.txt" || true)
[ -z "$stray" ] || fail "lines in the debug output that nobody documents: $stray"
[ "$(grep -c -i "alsa\|sound" "$out/stderr.txt" || true)" -le 1 ] || fail "more than one line about the sound device"
echo "ZELQ_DEBUG_OUTPUT=stderr: only documented whole lines, at most one on the sound device"

ZELQ_DEBUG_OUTPUT="$out/debug.txt" "$saver" /s >"$out/stdout.txt" 2>"$out/stderr.txt" || fail "/s ended with $?"
[ ! -s "$out/stderr.txt" ] || fail "with a file asked for, /s wrote to stderr: $(cat "$out/stderr.txt")"
grep -q -x "quelm terminating!" "$out/debug.txt" || fail "ZELQ_DEBUG_OUTPUT=<file> wrote nothing to the file"
echo "ZELQ_DEBUG_OUTPUT=<file>: the debug output in the file, nothing on the terminal"
