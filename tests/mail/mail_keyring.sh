#!/usr/bin/env bash
# mail_keyring.sh <test program> <work folder>: runs the SMTP credential cases inside a private
# D-Bus session with an unlocked keyring (tests/support/keyring_session.sh), then checks that the
# password is in the keyring and in no plain file.
set -uo pipefail
if [ "${1:-}" != --inside ]; then
  exec bash "$(dirname "$0")/../support/keyring_session.sh" mail_keyring "$2" "$0" --inside "$1"
fi
program=$2
ZELQ_KEYRING_TEST=1 "$program" --gtest_filter="MailKeyring*" || exit 1
got=$(secret-tool lookup realm "zelq-vantorp/smtp_cl_localhost")
[ "$got" = "keyring secret" ] || { echo "mail_keyring: the keyring holds \"$got\""; exit 1; }
if grep -rqs "keyring secret" "$HOME/config" "$HOME/data"; then
  echo "mail_keyring: a password was written to a plain file"
  exit 1
fi
echo "mail_keyring: the SMTP credentials are read from the keyring only"
