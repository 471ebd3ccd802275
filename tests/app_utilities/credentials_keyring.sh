#!/usr/bin/env bash
# Runs the Secret Service cases of the credential tests inside a private D-Bus session with an
# unlocked gnome-keyring in a scratch home, then reads the stored item back with secret-tool.
# Exits 77 (skipped) when no keyring can be started here.
set -uo pipefail
program=$1
work=$2
rm -rf "$work" && mkdir -p "$work/home" "$work/runtime" && chmod 700 "$work/runtime"
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || { echo "credentials_keyring: skipped, $tool is not installed"; exit 77; }
done
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
unset DBUS_SESSION_BUS_ADDRESS ZELQ_SECRET_STORE
timeout 120 dbus-run-session -- bash -c '
  set -uo pipefail
  printf "keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  probe=$(printf probe | secret-tool store --label=probe zelq-probe 1 2>&1 && secret-tool lookup zelq-probe 1 2>&1)
  if [ "$probe" != "probe" ]; then
    echo "credentials_keyring: skipped, the keyring did not start here: $probe"
    exit 77
  fi
  secret-tool clear zelq-probe 1
  ZELQ_KEYRING_TEST=1 "$0" --gtest_filter="SecretStore.*" || exit 1
  got=$(secret-tool lookup realm zelq-test-check)
  if [ "$got" != "checked by secret-tool" ]; then
    echo "credentials_keyring: secret-tool found \"$got\" for the stored realm"
    exit 1
  fi
  user=$(secret-tool search realm zelq-test-check 2>&1 | sed -n "s/^attribute.user = //p")
  [ "$user" = "carol" ] || { echo "credentials_keyring: stored user \"$user\""; exit 1; }
  echo "credentials_keyring: secret-tool reads back the stored item"
' "$program" 2> >(grep -v "Failed to set fd limit" >&2)
