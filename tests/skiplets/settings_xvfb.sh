#!/usr/bin/env bash
# The settings dialog (/c) on a private Xvfb, used as a person would with xdotool: untick the first
# character, move its speed, type a number of characters, pick another song, OK -> the preference
# file differs from the defaults by exactly those changes; opening it again and pressing Cancel
# leaves the file as it was. The wheel scrolls the character list (over its track bars too, which
# keep their speeds); Escape ends the dialog as Cancel does and Enter as OK does. The Japanese
# dialog opens under a LANG the C library has no locale
# for. Screenshots of the dialog in English and Japanese go to OUTPUT_DIR and are checked against
# the templates and texts of the resources, drawn by ImageMagick (check_dialog.py). Tab into the
# rows below those in view scrolls the list to the focused row, and Space unticks that row. Nothing
# is written to the terminal, and nothing is left in HOME but the preference file.
# usage: settings_xvfb.sh SKIPLETS DEFAULTS_JSON OUTPUT_DIR
set -euo pipefail
saver=$1
defaults=$2
out=$3
mkdir -p "$out"
rm -rf "$out"/*.png "$out/home"
export HOME=$out/home
mkdir -p "$HOME"
unset XDG_CONFIG_HOME ZELQ_DISPLAY XSCREENSAVER_WINDOW LC_ALL LC_MESSAGES
export ZELQ_AUDIO=null
# GTK and fontconfig keep caches to the end of the process; leak reports there are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
prefs=$HOME/.config/zelq/system/config/skiplet/preference.json
assets=$(dirname "$(dirname "$defaults")")
here=$(dirname "$0")
unset ZELQ_DEBUG_OUTPUT
# A Japanese LANG the C library has no locale for.
japanese=ja_JP.UTF-8
if locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then japanese=ja_ZZ.UTF-8; fi

. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 1280x1024 "$out"

# A picture of a window; a window that goes while it is taken leaves import waiting for ever.
import() { timeout 30 "$(type -P import)" "$@"; }
# Opens the dialog in a language; sets $dialog (its window) and $pid; checks its title. The
# windows of the dialog before are gone first: the X server destroys them a moment after their
# process ends, and the window must be the new process's own.
open_dialog() {
  for _ in $(seq 300); do [ -z "$(xdotool search --class skiplets 2>/dev/null)" ] && break; sleep 0.1; done
  LANG=$1 "$saver" /c 2>"$out/stderr_$1.txt" >"$out/stdout_$1.txt" &
  pid=$!
  pids+=($pid)
  dialog=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid --class skiplets | head -1)
  [ -n "$dialog" ] || fail "no dialog"
  # Ready once drawn: two pictures of it in a row alike, and more than the empty window GTK
  # shows before the dialog has its size and controls (a loaded machine can take seconds).
  local last= now=
  for _ in $(seq 120); do
    sleep 0.5
    kill -0 $pid 2>/dev/null || fail "the dialog ended before it was drawn"
    import -window "$dialog" "$out/ready.png" 2>/dev/null || continue
    read -r width colours < <(convert "$out/ready.png" -format '%w %k\n' info:)
    [ "$width" -ge 400 ] && [ "$colours" -gt 16 ] || continue
    now=$(md5sum <"$out/ready.png")
    [ "$now" = "$last" ] && break
    last=$now
  done
  sleep 0.5
  [ "$(xdotool getwindowname "$dialog")" = "$2" ] || fail "the dialog's title is $(xdotool getwindowname "$dialog")"
}
# Nothing on the terminal from the dialog's process.
quiet() {
  for f in "$out/stderr_$1.txt" "$out/stdout_$1.txt"; do
    [ ! -s "$f" ] || { cat "$f"; fail "/c with LANG=$1 wrote to the terminal"; }
  done
}
click() { xdotool mousemove --window "$dialog" "$1" "$2" click 1; sleep 0.4; }
# Waits for the dialog to end after a click on the button at x y; a click that came before the
# dialog could take it (a loaded machine) is given again every 5 s, for half a minute; the window may
# be gone by then while the process still ends, so a repeat that finds no window is no failure.
ended() {
  for i in $(seq 600); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
    if ((i % 100 == 0)) && kill -0 $pid 2>/dev/null; then click "$1" "$2" 2>/dev/null || true; fi
  done
  if kill -0 $pid 2>/dev/null; then
    kill $pid
    fail "the dialog did not end"
  fi
  wait $pid || fail "the dialog ended with $?"
}

echo "== Japanese (LANG=$japanese)"
open_dialog $japanese 'スキプレッツスクリーンセーバー設定'
import -window "$dialog" "$out/dialog_ja.png"
python3 "$here/check_dialog.py" "$out/dialog_ja.png" "$assets" 17 || fail "the Japanese dialog differs from its resources"
python3 "$here/check_dialog.py" "$out/dialog_ja.png" "$assets" 1033 4 >/dev/null && fail "the English texts were found in the Japanese dialog"
click 146 564  # キャンセル
ended 146 564
[ -e "$prefs" ] && fail "opening and closing the dialog wrote the file"
quiet $japanese

# Sends a key to the dialog and waits for it to end; a key that came before the dialog could take
# it is sent again every 5 s, for half a minute. The dialog ends on the key's press, so the window
# may be gone when xdotool sends the release (BadWindow): whether the dialog ended is what counts.
ended_by_key() {
  xdotool key --window "$dialog" "$1" 2>/dev/null || true
  for i in $(seq 600); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
    if ((i % 100 == 0)) && kill -0 $pid 2>/dev/null; then xdotool key --window "$dialog" "$1" 2>/dev/null || true; fi
  done
  # xdotool presses a key of the focused window through the server; when the release finds the
  # window gone it is never sent, the server holds the key down and repeats it into every window
  # that takes the focus after, the next dialogs too. Let go of it.
  xdotool keyup "$1" 2>/dev/null || true
  if kill -0 $pid 2>/dev/null; then
    kill $pid
    fail "$1 did not end the dialog"
  fi
  wait $pid || fail "the dialog ended with $? after $1"
}
# The character list's area of a screenshot, as a signature.
list_area() { convert "$1" -crop 460x390+10+55 +repage -format '%#' info:; }

echo "== the wheel scrolls the character list, over its speed track bars too; Escape is Cancel"
open_dialog en_US.UTF-8 'Skiplets Screen Saver Configuration'
import -window "$dialog" "$out/wheel_before.png"
xdotool mousemove --window "$dialog" 300 157 click --repeat 3 --delay 100 5  # over the second row's track bar
sleep 0.6
import -window "$dialog" "$out/wheel_down.png"
[ "$(list_area "$out/wheel_down.png")" != "$(list_area "$out/wheel_before.png")" ] ||
  fail "the wheel over the list did not scroll it ($out/wheel_down.png)"
xdotool mousemove --window "$dialog" 60 300 click --repeat 3 --delay 100 4  # back up, over the names
sleep 0.6
import -window "$dialog" "$out/wheel_up.png"
[ "$(list_area "$out/wheel_up.png")" = "$(list_area "$out/wheel_before.png")" ] ||
  fail "as many notches back did not bring the list back ($out/wheel_up.png)"
ended_by_key Escape
quiet en_US.UTF-8
[ -e "$prefs" ] && fail "the wheel over the track bars changed a speed"

echo "== English: changes, then OK"
open_dialog en_US.UTF-8 'Skiplets Screen Saver Configuration'
import -window "$dialog" "$out/dialog_en.png"
python3 "$here/check_dialog.py" "$out/dialog_en.png" "$assets" 1033 || fail "the English dialog differs from its resources"
click 31 73       # untick the first character
click 375 77      # its speed track bar, towards fast
click 441 488     # into the number of characters
xdotool key ctrl+a type 7
sleep 0.4
click 275 526     # open the song list
xdotool key Down Return
sleep 0.6
import -window "$dialog" "$out/dialog_en_changed.png"
click 47 564      # OK
ended 47 564
quiet en_US.UTF-8
[ -e "$prefs" ] || fail "OK left no preference file"
python3 - "$defaults" "$prefs" <<'PY' || fail "the file does not hold exactly the changes"
import json, sys
def values(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    out = {k: data.get(k) for k in ("NumberOfCharacters", "CurrentMusic")}
    out["BackgroundMusic"] = str(data.get("BackgroundMusic"))
    for name, own in data["character"].items():
        out[name + " Active"] = str(own.get("Active"))
        out[name + " velocity"] = int(own.get("velocity", -1))
    return out
before, after = values(sys.argv[1]), values(sys.argv[2])
changed = {k: (before.get(k), after.get(k)) for k in set(before) | set(after) if before.get(k) != after.get(k)}
print("changed:", changed)
speed = changed.pop("第一号 velocity", (5, 5))[1]
assert 6 <= speed <= 10, speed
assert changed == {"第一号 Active": ("1", "0"), "NumberOfCharacters": (20, 7), "CurrentMusic": (1, 2)}, changed
PY

echo "== Cancel leaves the file as it is"
cp "$prefs" "$out/after_ok.json"
open_dialog en_US.UTF-8 'Skiplets Screen Saver Configuration'
click 146 564     # Cancel
ended 146 564
quiet en_US.UTF-8
cmp -s "$prefs" "$out/after_ok.json" || fail "Cancel changed the file"

echo "== Enter in the count field is OK"
open_dialog en_US.UTF-8 'Skiplets Screen Saver Configuration'
click 441 488     # into the number of characters
xdotool key ctrl+a type 9
sleep 0.4
ended_by_key Return
quiet en_US.UTF-8
python3 -c 'import json, sys; n = json.load(open(sys.argv[1], encoding="utf-8"))["NumberOfCharacters"]; sys.exit(n != 9)' "$prefs" ||
  fail "the count typed before Enter was not kept"
echo "== Tab past the rows in view: the list follows the focus, and Space unticks the row in view"
# GTK starts with the focus on nothing: 13 Tabs go through six rows' check box and speed to the
# seventh row's check box, below the five rows in view at first.
seventh=$(python3 -c 'import json, sys
rows = sorted(json.load(open(sys.argv[1], encoding="utf-8")), key=lambda e: e.get("FriendlyOrder", 0))
print(rows[6]["Name"], rows[6]["FriendlyName"], sep="\t")' "$assets/json/123_catalogue_1033.json")
seventh_name=${seventh%%$'\t'*}
seventh_label=${seventh#*$'\t'}
open_dialog en_US.UTF-8 'Skiplets Screen Saver Configuration'
python3 "$here/check_dialog.py" "$out/ready.png" "$assets" 1033 --in-list "$seventh_label" >/dev/null &&
  fail "the seventh row is in view before any Tab"
for _ in $(seq 13); do xdotool key --window "$dialog" Tab; sleep 0.05; done
sleep 0.6
import -window "$dialog" "$out/dialog_tab13.png"
python3 "$here/check_dialog.py" "$out/dialog_tab13.png" "$assets" 1033 --in-list "$seventh_label" ||
  fail "after 13 Tabs the focused row \"$seventh_label\" is out of sight ($out/dialog_tab13.png)"
xdotool key --window "$dialog" space
sleep 0.6
import -window "$dialog" "$out/dialog_tab13_space.png"
ended_by_key Escape
quiet en_US.UTF-8
python3 -c 'import json, sys
own = json.load(open(sys.argv[1], encoding="utf-8"))["character"][sys.argv[2]]
sys.exit(str(own.get("Active")) not in ("0", "False", "false"))' "$prefs" "$seventh_name" ||
  fail "Space did not untick \"$seventh_label\", the row in view"
# What the dialog leaves of its own: the preference file alone.
left=$(cd "$HOME/.config/zelq" && find . -not -type d)
[ "$left" = "./system/config/skiplet/preference.json" ] || fail "the dialog left more than its preference file: $left"
echo "settings dialog under xvfb: passed (screenshots in $out)"
