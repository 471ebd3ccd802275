#!/usr/bin/env bash
# ftpfs_keyring.sh <test program> <work folder>: runs the FTP provider's stored-credential case
# inside a private D-Bus session with an unlocked keyring (tests/support/keyring_session.sh), then
# checks that the password is in no plain file of the home.
set -uo pipefail
if [ "${1:-}" != --inside ]; then
  exec bash "$(dirname "$0")/../support/keyring_session.sh" ftpfs_keyring "$2" "$0" --inside "$1"
fi
program=$2
ZELQ_KEYRING_TEST=1 "$program" --gtest_filter="*KeyringCredentials*" || exit 1
if grep -rqs "keyring-secret-77" "$HOME" /tmp/zelq-ftpfs-* 2>/dev/null; then
  echo "ftpfs_keyring: a password was written to a plain file"
  exit 1
fi
echo "ftpfs_keyring: the FTP credentials are in the keyring only"
