#!/usr/bin/env bash
# proxy_keyring.sh <test program> <work folder>: runs the proxy credential cases that need the
# protected credential store inside a private D-Bus session with an unlocked keyring
# (tests/support/keyring_session.sh).
set -uo pipefail
if [ "${1:-}" != --inside ]; then
  exec bash "$(dirname "$0")/../support/keyring_session.sh" proxy_keyring "$2" "$0" --inside "$1"
fi
ZELQ_KEYRING_TEST=1 "$2" --gtest_filter="proxy_keyring.*"
