#!/usr/bin/env bash
# keyring_session.sh <name> <work folder> <check script> [arguments...]
# Runs the check script with bash, the arguments passed on, inside a private D-Bus session with an
# unlocked gnome-keyring in a scratch home under the work folder. Exits 77 (skipped) when no
# keyring can be started here; otherwise with the check script's status.
set -uo pipefail
name=$1
work=$2
check=$3
shift 3
rm -rf "$work" && mkdir -p "$work/home" "$work/runtime" && chmod 700 "$work/runtime"
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || { echo "$name: skipped, $tool is not installed"; exit 77; }
done
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
unset DBUS_SESSION_BUS_ADDRESS ZELQ_SECRET_STORE
timeout 120 dbus-run-session -- bash -c '
  set -uo pipefail
  name=$1
  shift
  printf "keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  probe=$(printf probe | secret-tool store --label=probe zelq-probe 1 2>&1 && secret-tool lookup zelq-probe 1 2>&1)
  if [ "$probe" != "probe" ]; then
    echo "$name: skipped, the keyring did not start here: $probe"
    exit 77
  fi
  secret-tool clear zelq-probe 1
  exec bash "$@"
' keyring-session "$name" "$check" "$@" 2> >(grep -v "Failed to set fd limit" >&2)
