#!/usr/bin/env bash
# account_service.sh <test program> <work folder>: runs the account cases that need the service
# (AccountService.*) and the stored-credential cases (AccountKeyring*) inside a private user, mount
# and network namespace, where only loopback exists and the fake service's host names point at it
# (a hosts file bound over /etc/hosts), with a private keyring session when gnome-keyring is there.
# Exits 77 (skipped) when no namespace can be made here.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
  --inside)
    program=$2
    work=$3
    ip link set lo up || { echo "account_service: no loopback in the namespace"; exit 1; }
    printf '127.0.0.1 localhost\n::1 localhost\n127.0.0.1 %s\n' \
      "account.vantorp.test api.vantorp.test eu-api.vantorp.test signin.vantorp.test files.vantorp.test shop.example.test" \
      > "$work/hosts"
    mount --bind "$work/hosts" /etc/hosts || { echo "account_service: cannot place the hosts file"; exit 1; }
    # A private runtime folder: the temporary files and logs of the run are all in it.
    mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
    export ZELQ_ACCOUNT_SERVICE=1 ZELQ_DEBUG_OUTPUT="$work/debug.log" XDG_RUNTIME_DIR="$work/runtime"
    unset DISPLAY WAYLAND_DISPLAY http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
    if command -v gnome-keyring-daemon >/dev/null && command -v dbus-run-session >/dev/null; then
      bash "$here/../support/keyring_session.sh" account_service "$work/keyring" "$0" --run "$program"
      status=$?
      # No keyring could start: the cases run without the store.
      [ $status -ne 77 ] && exit $status
    fi
    ZELQ_SECRET_STORE=none exec bash "$0" --run "$program"
    ;;
  --run)
    program=$2
    [ "${ZELQ_SECRET_STORE:-}" = none ] || export ZELQ_KEYRING_TEST=1
    exec "$program" --gtest_filter='AccountService.*:AccountKeyring*'
    ;;
esac
program=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
if ! unshare --user --map-root-user --mount --net true 2>/dev/null; then
  echo "account_service: skipped, no user and network namespaces here"
  exit 77
fi
exec unshare --user --map-root-user --mount --net bash "$0" --inside "$program" "$work"
