#!/usr/bin/env bash
# The saver with a FIFO where its preference file should be: it must neither wait for a writer nor
# print anything, and ends as after any run, with the defaults.
# usage: fifo_preferences.sh SAVER OUTPUT_DIR   (FIFO_RUN_LIMIT: seconds a run may take, default 20)
set -euo pipefail
saver=$1
out=$2
limit=${FIFO_RUN_LIMIT:-20}
mkdir -p "$out"
rm -rf "${out:?}"/*
export HOME=$out/home XDG_CONFIG_HOME=$out/home/.config
unset ZELQ_DEBUG_OUTPUT ZELQ_AUDIO ZELQ_SAVER_TICKS ZELQ_SAVER_PLACES XSCREENSAVER_WINDOW DISPLAY
export ZELQ_DISPLAY=headless ZELQ_HEADLESS_FRAMES=20
fail() { echo "FAIL: $*"; exit 1; }

preferences=$XDG_CONFIG_HOME/zelq/system/config/skiplet/preference.json
mkdir -p "$(dirname "$preferences")"
mkfifo "$preferences"
rc=0
timeout "$limit" "$saver" /s >"$out/stdout.txt" 2>"$out/stderr.txt" || rc=$?
[ "$rc" -ne 124 ] || fail "/s was still waiting after ${limit} s"
[ "$rc" -eq 0 ] || fail "/s ended with $rc"
[ ! -s "$out/stdout.txt" ] || fail "/s wrote to stdout: $(cat "$out/stdout.txt")"
[ ! -s "$out/stderr.txt" ] || fail "/s wrote to stderr: $(cat "$out/stderr.txt")"
[ -p "$preferences" ] || fail "the FIFO was replaced though nothing changed"
echo "/s with a FIFO for its preferences: ended 0 at once, quiet"
