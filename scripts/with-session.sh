#!/usr/bin/env bash
# Runs a command inside a throwaway desktop session: a fresh HOME and a 0700
# XDG_RUNTIME_DIR, a private D-Bus session bus, and gnome-keyring's Secret
# Service with an unlocked login keyring. Nothing of the caller's own keyring
# or configuration is touched.
#
#   scripts/with-session.sh CMD [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "with-session: no command" >&2; exit 2; }

if [ "${FRAMEHOLD_IN_SESSION:-}" != 1 ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/home" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  set +e
  env -u XDG_CONFIG_HOME -u DBUS_SESSION_BUS_ADDRESS HOME="$tmp/home" \
    XDG_RUNTIME_DIR="$tmp/runtime" FRAMEHOLD_IN_SESSION=1 \
    dbus-run-session -- "$0" "$@"
  status=$?
  set -e
  exit $status
fi

# Inside the bus: start the Secret Service with a known password for the
# login keyring, which it creates and unlocks.
eval "$(printf 'framehold-test\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
