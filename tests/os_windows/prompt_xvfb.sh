#!/usr/bin/env bash
# The credential prompt's tests of the os_windows program on a private Xvfb, answered through the
# prompt's stand-in user.
# usage: prompt_xvfb.sh TEST_PROGRAM LOG_DIR
set -euo pipefail
program=$1
out=$2
mkdir -p "$out"
unset WAYLAND_DISPLAY ZELQ_DISPLAY
# GTK keeps its caches to the end of the process; leak reports there are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 800x600 "$out"
ZELQ_PROMPT_XVFB=1 "$program" --gtest_filter='CredentialPrompt.*' \
  | tee "$out/run.log"
grep -q '\[  PASSED  \] 2 tests' "$out/run.log" || fail "the prompt's tests did not all run and pass"
