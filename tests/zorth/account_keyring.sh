#!/usr/bin/env bash
# Runs the stored-credential cases of the account service inside a private D-Bus session with an
# unlocked gnome-keyring in a scratch home. Exits 77 (skipped) when no keyring can be started here.
set -uo pipefail
program=$1
work=$2
rm -rf "$work" && mkdir -p "$work/home" "$work/runtime" && chmod 700 "$work/runtime"
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || { echo "account_keyring: skipped, $tool is not installed"; exit 77; }
done
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
unset DBUS_SESSION_BUS_ADDRESS ZELQ_SECRET_STORE
timeout 120 dbus-run-session -- bash -c '
  set -uo pipefail
  printf "keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  probe=$(printf probe | secret-tool store --label=probe zelq-probe 1 2>&1 && secret-tool lookup zelq-probe 1 2>&1)
  if [ "$probe" != "probe" ]; then
    echo "account_keyring: skipped, the keyring did not start here: $probe"
    exit 77
  fi
  secret-tool clear zelq-probe 1
  ZELQ_KEYRING_TEST=1 "$0" --gtest_filter="AccountKeyring*" || exit 1
  # The password is in the keyring under the escaped realm, never in a file of the home.
  got=$(secret-tool lookup realm "zelq-vantorp/ftp-_files_dot_example_dot_test_")
  [ "$got" = "second secret" ] || { echo "account_keyring: the keyring holds \"$got\""; exit 1; }
  if grep -rqs "second secret" "$HOME/config" "$HOME/data"; then
    echo "account_keyring: a password was written to a plain file"
    exit 1
  fi
  echo "account_keyring: the stored credentials are in the keyring only"
' "$program" 2> >(grep -v "Failed to set fd limit" >&2)
