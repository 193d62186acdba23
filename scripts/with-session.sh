#!/usr/bin/env bash
# Runs a command inside a throwaway desktop session: a fresh HOME and a 0700
# XDG_RUNTIME_DIR, a private D-Bus session bus, and gnome-keyring's Secret
# Service with an unlocked login keyring. Nothing of the caller's own keyring
# or configuration is touched.
#
#   scripts/with-session.sh CMD [ARGS...]
#
# Services the bus starts on demand (xdg-desktop-portal and its backends
# among them, where installed) get the session's environment, as a desktop
# session gives them; scripts/with-x11.sh run as the command adds its
# DISPLAY. The document portal mounts a FUSE file system under the runtime
# folder, which is unmounted before the folder is removed.
set -euo pipefail
[ $# -gt 0 ] || { echo "with-session: no command" >&2; exit 2; }

if [ "${FRAMEHOLD_IN_SESSION:-}" != 1 ]; then
  tmp=$(mktemp -d)
  # The mount points under $tmp, deepest first ("\040" and the like are how
  # /proc/self/mountinfo writes blanks in paths).
  mounts_under_tmp() {
    local point
    awk -v under="$tmp/" 'index($5, under) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
      while IFS= read -r point; do printf '%b\n' "$point"; done
  }
  cleanup() {
    local point
    # The portals leave when the bus does, but not always before we get
    # here; a mount they left behind would make rm fail. Bounded: 5 s.
    for _ in $(seq 50); do
      while IFS= read -r point; do
        [ -n "$point" ] || continue
        fusermount3 -u -z "$point" 2>/dev/null || fusermount -u -z "$point" 2>/dev/null ||
          umount -l "$point" 2>/dev/null || true
      done < <(mounts_under_tmp)
      rm -rf "$tmp" 2>/dev/null && return 0
      sleep 0.1
    done
    # A left-over folder in /tmp is no reason to fail the command's run.
    echo "with-session: could not remove $tmp: $(rm -rf "$tmp" 2>&1 | head -1)" >&2
    return 0
  }
  trap cleanup EXIT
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
# What the bus starts from now on sees the session as the command does.
dbus-update-activation-environment --all
# scripts/with-x11.sh run as this command adds its display (see there).
export FRAMEHOLD_SESSION_PID=$$
"$@"
