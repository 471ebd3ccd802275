#!/usr/bin/env bash
# The client-window tests of the app_services program on a private Xvfb, the test itself keeping the
# window manager's client list.
# usage: ewmh_xvfb.sh TEST_PROGRAM LOG_DIR
set -euo pipefail
program=$1
out=$2
mkdir -p "$out"
unset WAYLAND_DISPLAY ZELQ_DISPLAY
. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 640x480 "$out"
APP_SERVICES_XVFB=1 "$program" --gtest_filter='ClientWindowsOnAServer.*' | tee "$out/run.log"
grep -q '\[  PASSED  \] 1 test' "$out/run.log" || fail "the client-window test did not run and pass"
