#!/usr/bin/env bash
# tools/hilite_screenshot.sh PAGE.html SHOT.png : renders a coloured HTML page with headless chromium
# (Debian's chromium package) into a PNG, to look at the colouring as a browser shows it.
set -euo pipefail
page=$(realpath "$1")
shot=$2
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
timeout 120 chromium --headless=new --no-sandbox --disable-gpu --user-data-dir="$profile" \
  --window-size=1100,1400 --screenshot="$shot" "file://$page" 2>/dev/null
