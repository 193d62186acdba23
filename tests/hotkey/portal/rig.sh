#!/usr/bin/env bash
# Runs a command on a private session bus with the real xdg-desktop-portal
# frontend and the stand-in GlobalShortcuts backend beside it:
#   rig.sh COMMAND...
# The backend is chosen the way the frontend (1.16) chooses: a .portal file
# whose UseIn names this rig's XDG_CURRENT_DESKTOP, in the folder that
# XDG_DESKTOP_PORTAL_DIR gives.
set -euo pipefail
if [ -z "${FRAMEHOLD_PORTAL_RIG:-}" ]; then
  export FRAMEHOLD_PORTAL_RIG=1
  exec dbus-run-session -- "$0" "$@"
fi
here="$(cd "$(dirname "$0")" && pwd)"
dir="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
cat >"$dir/framehold-test.portal" <<PORTAL
[portal]
DBusName=org.freedesktop.impl.portal.desktop.framehold_test
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=framehold-test
PORTAL

/usr/bin/python3 "$here/shortcuts_backend.py" >"$dir/backend.out" &
pids+=($!)
gdbus wait --session --timeout 20 org.freedesktop.impl.portal.desktop.framehold_test
XDG_DESKTOP_PORTAL_DIR="$dir" XDG_CURRENT_DESKTOP=framehold-test \
  /usr/libexec/xdg-desktop-portal --replace 2>"$dir/portal.err" &
pids+=($!)
if ! gdbus wait --session --timeout 20 org.freedesktop.portal.Desktop; then
  cat "$dir/portal.err" >&2
  exit 1
fi
export XDG_CURRENT_DESKTOP=framehold-test
"$@"
