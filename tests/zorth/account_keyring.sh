#!/usr/bin/env bash
# account_keyring.sh <test program> <work folder>: runs the stored-credential cases of the account
# service inside a private D-Bus session with an unlocked keyring (tests/support/keyring_session.sh),
# then checks that the password is in the keyring and in no plain file.
set -uo pipefail
if [ "${1:-}" != --inside ]; then
  exec bash "$(dirname "$0")/../support/keyring_session.sh" account_keyring "$2" "$0" --inside "$1"
fi
program=$2
ZELQ_KEYRING_TEST=1 "$program" --gtest_filter="AccountKeyring*" || exit 1
# The password is in the keyring under the escaped realm, never in a file of the home.
got=$(secret-tool lookup realm "zelq-vantorp/ftp-_files_dot_example_dot_test_")
[ "$got" = "second secret" ] || { echo "account_keyring: the keyring holds \"$got\""; exit 1; }
if grep -rqs "second secret" "$HOME/config" "$HOME/data"; then
  echo "account_keyring: a password was written to a plain file"
  exit 1
fi
echo "account_keyring: the stored credentials are in the keyring only"
