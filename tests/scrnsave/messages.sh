#!/usr/bin/env bash
# What the screen-saver library says from a terminal: --help and --version answer on stdout with
# exit code 0; an unknown switch, and every way the dialog or the window cannot be made, is one
# line on stderr that names the reason in words (no bare error number), and nothing on stdout.
# The bare saver is the demo saver linked without a resource table.
# usage: messages.sh DEMO_SAVER BARE_SAVER VERSION OUTPUT_DIR
set -euo pipefail
demo=$1
bare=$2
version=$3
out=$4
mkdir -p "$out"
unset DISPLAY ZELQ_DISPLAY XSCREENSAVER_WINDOW ZELQ_DEBUG_OUTPUT
export ZELQ_AUDIO=null HOME=$out/home
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
failed=0

# check CODE STDOUT STDERR -- ENVIRONMENT... PROGRAM ARGS...: the exit code, and the whole stdout
# and stderr as extended regular expressions over the text with its lines joined by '|'.
check() {
  local code=$1 want_out=$2 want_err=$3
  shift 4
  local got=0
  env "$@" >"$out/stdout.txt" 2>"$out/stderr.txt" || got=$?
  local text_out text_err
  text_out=$(paste -s -d '|' "$out/stdout.txt")
  text_err=$(paste -s -d '|' "$out/stderr.txt")
  if [ "$got" != "$code" ] || ! [[ $text_out =~ ^$want_out$ ]] || ! [[ $text_err =~ ^$want_err$ ]]; then
    echo "FAIL: $*: exit $got (want $code)"
    echo "  stdout: $text_out"
    echo "  stderr: $text_err"
    failed=1
  else
    echo "ok: $* -> $code"
  fi
}

demo_name=$(basename "$demo")
usage_line="usage: $demo_name \[switch\]"
check 0 "$usage_line\|  /s +full screen over every monitor.*\|  /c\[:id\] +the settings dialog.*--version +the program's name and version\|.*" "" \
  -- "$demo" --help
check 0 "$usage_line\|.*" "" -- "$demo" -h
check 0 "$usage_line\|.*" "" -- "$demo" '/?'
check 0 "$demo_name $version" "" -- "$demo" --version
check 0 "$demo_name $version" "" -- "$demo" -version
# Unknown switches stay as they were: stderr, exit code 2.
check 2 "" "screen saver: unknown switch --bogus\|usage: .*" -- "$demo" --bogus
# The dialog: no display, a display that cannot show it, no template.
no_display="screen saver: the settings dialog cannot be shown: no X display opens \(set DISPLAY\)"
check 1 "" "$no_display" -- "$demo" /c
check 1 "" "$no_display" -- "$demo"
check 1 "" "screen saver: the settings dialog cannot be shown: it needs an X display, and ZELQ_DISPLAY=headless shows none" \
  -- ZELQ_DISPLAY=headless "$demo" /c
check 1 "" "screen saver: the settings dialog cannot be shown: the program has no resources of this type \(error 1813\): the program links no dialog template 2003 \(.*zelq_resource_table.*README\)" \
  -- "$bare" /c
# The saver's window.
check 2 "" "screen saver: no X display opens \(set DISPLAY, or ZELQ_DISPLAY=headless\)" -- "$demo" /s
check 2 "" "screen saver: no window 0x1234 on the display" -- ZELQ_DISPLAY=headless "$demo" /p 0x1234
[ $failed = 0 ] || exit 1
echo "messages: passed"
