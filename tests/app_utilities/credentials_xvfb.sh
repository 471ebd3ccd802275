#!/usr/bin/env bash
# The credential dialog of the application's session on a private Xvfb, answered through the
# dialog's stand-in user.
# usage: credentials_xvfb.sh TEST_PROGRAM LOG_DIR
set -euo pipefail
program=$1
out=$2
mkdir -p "$out"
unset WAYLAND_DISPLAY ZELQ_DISPLAY
# GTK keeps its caches to the end of the process; leak reports there are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 800x600 "$out"
ZELQ_CREDENTIALS_XVFB=1 "$program" --gtest_filter='CredentialDialog.*' | tee "$out/run.log"
grep -q '\[  PASSED  \] 1 test' "$out/run.log" || fail "the dialog's test did not run and pass"
