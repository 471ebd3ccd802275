#!/usr/bin/env bash
# The second layer's monitor list on a private X server with two monitors set by xrandr.
# Usage: monitors_xvfb.sh TEST_PROGRAM LOG_DIR
set -euo pipefail
program=$1
log_dir=$2
mkdir -p "$log_dir"
source "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 3000x1200 "$log_dir"
xrandr --setmonitor right 1080/286x1200/317+1920+0 none
xrandr --setmonitor left 1920/508x1080/286+0+0 none
# The screen's own monitor goes when its output is switched off (the request itself is refused).
xrandr --output screen --off >/dev/null 2>&1 || true
[ "$(xrandr --listmonitors | head -1)" = "Monitors: 2" ] || fail "xrandr did not leave two monitors"
unset ZELQ_DISPLAY
ZORTH_XVFB_MONITORS=1 "$program" --gtest_filter='ZorthMonitorsX11.*' | tee "$log_dir/test.log"
grep -q '^\[       OK \] ZorthMonitorsX11' "$log_dir/test.log" || fail "the X11 monitor test did not run"
