#!/usr/bin/env bash
# Types on a private X server under the us, de and fr layouts and checks what reaches the
# framework. Usage: typing_xvfb.sh TEST_PROGRAM LOG_DIR
set -euo pipefail
program=$1
log_dir=$2
mkdir -p "$log_dir"
source "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 800x600 "$log_dir"
unset ZELQ_DISPLAY ZELQ_KEYBOARD_LAYOUT
for layout in us de fr; do
  setxkbmap -layout "$layout" -model pc105
  KEYBOARD_TYPING_LAYOUT=$layout "$program" --gtest_filter='KeyboardTyping.*' | tee "$log_dir/$layout.log"
  grep -q '^\[       OK \] KeyboardTyping' "$log_dir/$layout.log" || fail "typing under $layout"
done
