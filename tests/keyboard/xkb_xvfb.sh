#!/usr/bin/env bash
# The active keyboard layout on a private X server, against what `setxkbmap -query` reports.
# Usage: xkb_xvfb.sh TEST_PROGRAM LOG_DIR
set -euo pipefail
program=$1
log_dir=$2
mkdir -p "$log_dir"
source "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 800x600 "$log_dir"
unset ZELQ_DISPLAY ZELQ_KEYBOARD_LAYOUT
setxkbmap -layout de,us -variant nodeadkeys, -model pc105
setxkbmap -query >"$log_dir/query.txt"
field() { awk -v key="$1:" '$1 == key { print $2 }' "$log_dir/query.txt"; }
KEYBOARD_XKB_LAYOUT=$(field layout) KEYBOARD_XKB_VARIANT=$(field variant) KEYBOARD_XKB_MODEL=$(field model) \
  KEYBOARD_XKB_LANGUAGE=00000407 "$program" --gtest_filter='KeyboardXkb.*' | tee "$log_dir/test.log"
grep -q '^\[       OK \] KeyboardXkb' "$log_dir/test.log" || fail "the XKB test did not run"
