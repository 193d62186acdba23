#!/usr/bin/env bash
# Installs what building and running need, builds Framehold and starts it on this desktop,
# together with the local media service that development builds upload to.
#
# When nothing answers on 127.0.0.1:8787, framehold-media is started there
# with its data under ${XDG_DATA_HOME:-~/.local/share}/framehold-media and an
# API key kept in api-key beside it (made on the first run, readable only by
# you, printed once). Framehold's window opens; paste the key, press the
# shortcut (f11) in any window and the capture shows in the gallery. Quitting
# Framehold stops the media service again if this script started it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: Framehold needs an X11 display, and this Wayland session offers none" \
      "(DISPLAY is not set; is XWayland off?)." >&2
  else
    echo "run: no display: Framehold is a desktop tray program and needs a graphical session" \
      "(DISPLAY is not set). For headless capture use framehold-cli run." >&2
  fi
  exit 1
fi

# What building and running need; the tests' set is scripts/test.sh's.
bash scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF -DFRAMEHOLD_BENCH=OFF >/dev/null
ninja -C build framehold framehold-cli framehold-media

host=127.0.0.1
port=8787
base="http://$host:$port"
answers() { (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; }

media_pid=
framehold_pid=
cleanup() {
  if [ -n "$framehold_pid" ]; then kill "$framehold_pid" 2>/dev/null || true; fi
  if [ -n "$media_pid" ]; then
    kill "$media_pid" 2>/dev/null || true
    wait "$media_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if answers; then
  echo "run: a media service already answers on $base; Framehold uploads there."
else
  data="${XDG_DATA_HOME:-$HOME/.local/share}/framehold-media"
  mkdir -p "$data"
  chmod 700 "$data"
  keyfile="$data/api-key"
  if [ ! -s "$keyfile" ]; then
    (umask 077 && od -An -tx1 -N20 /dev/urandom | tr -d ' \n' >"$keyfile.new")
    mv "$keyfile.new" "$keyfile"
    echo
    echo "  API key of your local media service (shown this once; kept in $keyfile):"
    echo
    echo "      $(cat "$keyfile")"
    echo
    echo "  Paste it into Framehold's window, then press f11 in any window."
    echo
  fi
  chmod 600 "$keyfile"
  FRAMEHOLD_MEDIA_API_KEY="$(cat "$keyfile")" build/cmd/framehold-media/framehold-media \
    --data "$data" --port "$port" >/dev/null 2>>"$data/framehold-media.log" &
  media_pid=$!
  for _ in $(seq 100); do
    answers && break
    kill -0 "$media_pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! answers; then
    echo "run: framehold-media did not start; see $data/framehold-media.log" >&2
    exit 1
  fi
  echo "run: framehold-media on $base, data in $data"
  echo "run: gallery at $base/gallery (any user name; the password is the key in $keyfile)"
fi

# One Framehold per session: when it already runs, starting it again shows
# its window and returns.
build/cmd/framehold/framehold &
framehold_pid=$!

# Once this instance owns its name on the session bus, a second start shows
# its window, so there is somewhere to paste the key even without a tray.
for _ in $(seq 100); do
  kill -0 "$framehold_pid" 2>/dev/null || break
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.framehold.Framehold 2>/dev/null |
    grep -q 'boolean true'; then
    build/cmd/framehold/framehold || true
    break
  fi
  sleep 0.1
done
echo "run: Framehold runs; its tray icon opens the window again. Quit it from the window or the icon's menu."

set +e
wait "$framehold_pid"
status=$?
set -e
framehold_pid=
exit $status
