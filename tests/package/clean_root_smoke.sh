#!/usr/bin/env bash
# Runs inside the clean root (tests/package/clean_root.sh): a capture through
# framehold-cli against Xvfb, and framehold showing its window through a
# second start on a private session bus.
set -euo pipefail
cd /tmp
export DISPLAY=:77
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null

echo "== clean root: framehold-cli capture" >&2
framehold-cli capture -o /tmp/shot.png >/tmp/capture.json
grep -q '"width":1024,"height":768' /tmp/capture.json
[ "$(head -c 8 /tmp/shot.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]

echo "== clean root: framehold, started twice" >&2
# framehold stays running; the session bus and its children end with it.
cat >/tmp/twice.sh <<'INNER'
set -euo pipefail
framehold 2>/tmp/framehold.log &
first=$!
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.framehold.Framehold 2>/dev/null | grep -q true
}
for _ in $(seq 300); do owned && break; kill -0 $first || break; sleep 0.1; done
owned || { echo "framehold never took its bus name" >&2; cat /tmp/framehold.log >&2; exit 1; }
# Starting it again asks the running one to show its window.
timeout 60 framehold
shown() { xdotool search --onlyvisible --class '^framehold$' >/dev/null 2>&1; }
for _ in $(seq 300); do shown && break; sleep 0.1; done
shown || { echo "no framehold window shown" >&2; cat /tmp/framehold.log >&2; exit 1; }
# The page process, the one that loads WebKit, came up and stays up.
view_running() { grep -qx framehold-view /proc/[0-9]*/comm 2>/dev/null; }
for _ in $(seq 300); do view_running && break; sleep 0.1; done
sleep 2
view_running || { echo "framehold-view is not running" >&2; cat /tmp/framehold.log >&2; exit 1; }
kill -0 $first
kill $first
wait $first || true
INNER
timeout 120 dbus-run-session -- bash /tmp/twice.sh
echo "clean root: capture and window shown" >&2
