# Sourced by the tests that run programs on a private X server.
# start_xvfb WIDTHxHEIGHT LOG_DIR: starts Xvfb on a free display number, points DISPLAY at it and waits
# until it answers; on exit the server and every pid the test appended to `pids` are stopped.
# fail MESSAGE: reports a failed check and ends the test.
start_xvfb() {
  local size=$1 log_dir=$2
  number=$((100 + ($$ * 7) % 800))
  while [ -e /tmp/.X11-unix/X$number ] || [ -e /tmp/.X$number-lock ]; do number=$((number + 1)); done
  Xvfb :$number -screen 0 "${size}x24" -nolisten tcp -noreset >"$log_dir/xvfb.log" 2>&1 &
  xvfb=$!
  pids=()
  trap stop_xvfb EXIT
  export DISPLAY=:$number
  # A loaded machine can take seconds to bring the server up: half a minute at most.
  for _ in $(seq 300); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "Xvfb :$number did not answer within 30 s"
}

stop_xvfb() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}

fail() { echo "FAIL: $*"; exit 1; }
