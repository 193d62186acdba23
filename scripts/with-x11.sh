#!/usr/bin/env bash
# Runs a command against a private X server (Xvfb) on a free display number,
# optionally with openbox as the window manager, and tears it down afterwards.
#
#   scripts/with-x11.sh [--screen WxH] [--wm] [--no-shm] [--monitor NAME W/MMxH/MM+X+Y]...
#                       -- CMD [ARGS...]
#
# --no-shm starts the server without the MIT-SHM extension, as a remote
# display would be, so that clients take their fallback paths.
# --monitor adds a RandR monitor (xrandr --setmonitor); the first one given is
# made primary. The monitors given replace the server's automatic one, which
# would otherwise cover the whole screen beside them: the last one takes over
# the server's output. The command sees DISPLAY; the script exits with its
# status.
set -euo pipefail

screen=2560x1440
wm=0
shm=+extension
monitors=()
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --wm) wm=1; shift ;;
    --no-shm) shm=-extension; shift ;;
    --monitor) monitors+=("$2" "$3"); shift 3 ;;
    --) shift; break ;;
    *) echo "with-x11: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "with-x11: no command" >&2; exit 2; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# -displayfd picks a free display number and writes it once the server is ready.
exec {fd}>"$tmp/display"
Xvfb -displayfd "$fd" -screen 0 "${screen}x24" -noreset -nolisten tcp +extension RANDR \
  "$shm" MIT-SHM >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.05
done
exec {fd}>&-
num=$(tr -d '\n' <"$tmp/display")
[ -n "$num" ] || { echo "with-x11: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$num"
# Run by scripts/with-session.sh itself, this server is the session's display,
# as a desktop session has one: services the bus starts from now on (the
# portal's backends, the accessibility bus) open it. Where many servers come
# and go on one bus (tests run in parallel under one session), none of them
# is the session's: a service bound to one would die with it, breaking the
# calls that other tests make meanwhile. The user's own bus is left alone.
if [ "${FRAMEHOLD_IN_SESSION:-}" = 1 ] && [ -n "${FRAMEHOLD_SESSION_PID:-}" ] &&
  [ "$FRAMEHOLD_SESSION_PID" = "$PPID" ]; then
  dbus-update-activation-environment DISPLAY || true
fi

i=0
output=$(xrandr | awk '/ connected/ { print $1; exit }')
while [ $i -lt ${#monitors[@]} ]; do
  name=${monitors[$i]}; geom=${monitors[$((i + 1))]}
  if [ $i -eq 0 ]; then name="*$name"; fi
  outputs=none
  if [ $((i + 2)) -eq ${#monitors[@]} ] && [ -n "$output" ]; then outputs=$output; fi
  xrandr --setmonitor "$name" "$geom" "$outputs" >/dev/null
  i=$((i + 2))
done

if [ $wm -eq 1 ]; then
  openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
  pids+=($!)
  # The window manager is ready once it has set _NET_SUPPORTING_WM_CHECK.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  # Openbox announces itself before its start-up is over and now and then
  # drops a map request that comes in meanwhile: the command's first window
  # would never show. A probe window that shows proves it manages windows.
  for _ in $(seq 20); do
    xev -name with-x11-probe -geometry 1x1+0+0 -event structure >/dev/null 2>&1 &
    probe=$!
    shown=0
    for _ in $(seq 10); do
      if xwininfo -name with-x11-probe 2>/dev/null | grep -q IsViewable; then shown=1; break; fi
      sleep 0.05
    done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    [ $shown -eq 1 ] && break
  done
fi

set +e
"$@"
status=$?
set -e
exit $status
