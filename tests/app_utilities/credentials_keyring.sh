#!/usr/bin/env bash
# credentials_keyring.sh <test program> <work folder>: runs the Secret Service cases of the
# credential tests inside a private D-Bus session with an unlocked keyring
# (tests/support/keyring_session.sh), then reads the stored item back with secret-tool.
set -uo pipefail
if [ "${1:-}" != --inside ]; then
  exec bash "$(dirname "$0")/../support/keyring_session.sh" credentials_keyring "$2" "$0" --inside "$1"
fi
program=$2
ZELQ_KEYRING_TEST=1 "$program" --gtest_filter="SecretStore.*" || exit 1
got=$(secret-tool lookup realm zelq-test-check)
if [ "$got" != "checked by secret-tool" ]; then
  echo "credentials_keyring: secret-tool found \"$got\" for the stored realm"
  exit 1
fi
user=$(secret-tool search realm zelq-test-check 2>&1 | sed -n "s/^attribute.user = //p")
[ "$user" = "carol" ] || { echo "credentials_keyring: stored user \"$user\""; exit 1; }
echo "credentials_keyring: secret-tool reads back the stored item"
