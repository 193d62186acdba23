#!/usr/bin/env bash
# Runs a command inside a throwaway headless Wayland desktop: sway (wlroots,
# pixman renderer, no input devices) with Xwayland, a private D-Bus session
# bus, PipeWire and WirePlumber, and xdg-desktop-portal with the wlr
# (Screenshot) and gtk (Access) backends; then stops all of it and removes
# what it made.
#
#   scripts/with-wayland.sh [--size WxH] -- CMD [ARGS...]
#
# sway refuses to run as root: run as root, the script makes (once) and uses
# the ordinary account framehold-wl (FRAMEHOLD_WAYLAND_USER names another),
# and CMD runs as that account, so it must be able to read and run what CMD
# names. CMD sees WAYLAND_DISPLAY, DISPLAY (Xwayland), SWAYSOCK,
# DBUS_SESSION_BUS_ADDRESS, a HOME and XDG_RUNTIME_DIR of its own, and the
# caller's FRAMEHOLD_* and sanitizer variables; nothing else of the caller's
# environment. The script exits with CMD's status, or 1 (saying why) when the
# desktop does not come up: a desktop test then fails, it is never skipped.
set -euo pipefail

size=1280x720
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "with-wayland: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "with-wayland: no command" >&2; exit 2; }

fail() {
  echo "with-wayland: $*" >&2
  exit 1
}

for prog in sway Xwayland dbus-daemon pipewire wireplumber /usr/libexec/xdg-desktop-portal \
            /usr/libexec/xdg-desktop-portal-wlr /usr/libexec/xdg-desktop-portal-gtk; do
  command -v "$prog" >/dev/null || fail "$prog is not installed (scripts/install-deps.sh installs it)"
done

as=()
if [ "$(id -u)" -eq 0 ]; then
  user=${FRAMEHOLD_WAYLAND_USER:-framehold-wl}
  if ! id -u "$user" >/dev/null 2>&1; then
    useradd --create-home --shell /usr/sbin/nologin "$user" || fail "cannot add the account $user"
  fi
  as=(setpriv --reuid="$user" --regid="$user" --init-groups)
  # The command's own program must be reachable by the account.
  if [ -e "$1" ] && ! "${as[@]}" test -r "$1"; then
    fail "the account $user cannot read $1: give others read and search access to it and its folders"
  fi
else
  user=$(id -un)
fi

dir=$(mktemp -d /tmp/framehold-wayland.XXXXXX)
chmod 755 "$dir"
mkdir -p "$dir/rt" "$dir/home" "$dir/portals"
chmod 700 "$dir/rt"
[ ${#as[@]} -eq 0 ] || chown "$user:" "$dir" "$dir/rt" "$dir/home"
pids=()
cleanup() {
  # Portals first, sway (and its Xwayland) last; each PID is the program
  # itself, as setpriv execs.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    for _ in $(seq 50); do kill -0 "${pids[$i]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${pids[$i]}" 2>/dev/null || true
  done
  # The document portal mounts a FUSE file system in the runtime folder,
  # and may still be leaving: unmount (lazily) and try again, at most 5 s.
  # What is left is reported, never the command's status changed.
  local m
  for _ in $(seq 50); do
    for m in $(awk -v d="$dir/" 'index($5, d) == 1 { print $5 }' /proc/self/mountinfo | sort -r); do
      fusermount3 -u -z "$m" 2>/dev/null || fusermount -u -z "$m" 2>/dev/null ||
        umount -l "$m" 2>/dev/null || true
    done
    rm -rf "$dir" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "with-wayland: could not remove $dir" >&2
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cat >"$dir/sway.conf" <<CONF
xwayland force
output HEADLESS-1 resolution $size position 0 0 bg #203040 solid_color
default_border none
focus_follows_mouse no
exec echo "DISPLAY=\$DISPLAY" > $dir/display
CONF
chmod 644 "$dir/sway.conf"

base=(PATH=/usr/bin:/bin HOME="$dir/home" XDG_RUNTIME_DIR="$dir/rt" XDG_CURRENT_DESKTOP=sway
      XDG_SESSION_TYPE=wayland LANG=C.UTF-8)
start() {
  local log=$1
  shift
  "${as[@]}" env -i "${base[@]}" "$@" >"$dir/$log.log" 2>&1 &
  pids+=($!)
}

start sway WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
  WLR_RENDERER=pixman sway -c "$dir/sway.conf"
for _ in $(seq 150); do
  [ -s "$dir/display" ] && [ -S "$dir/rt/wayland-1" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
if ! [ -s "$dir/display" ]; then
  cat "$dir/sway.log" >&2 || true
  fail "sway did not start"
fi
display=$(sed -n 's/^DISPLAY=//p' "$dir/display")
for _ in $(seq 150); do
  [ -S "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
[ -S "/tmp/.X11-unix/X${display#:}" ] || fail "Xwayland did not start (sway.log: $(tail -n 5 "$dir/sway.log"))"
sock=$(ls "$dir"/rt/sway-ipc.*.sock 2>/dev/null | head -n 1)

bus="unix:path=$dir/rt/bus"
start dbus dbus-daemon --session --nofork --nopidfile --address="$bus"
for _ in $(seq 50); do [ -S "$dir/rt/bus" ] && break; sleep 0.1; done
[ -S "$dir/rt/bus" ] || fail "the session bus did not start"

# xdg-desktop-portal 1.16 falls back to any installed backend (kde, gnome):
# it is offered only these two. Without an Access backend (gtk) it exports no
# Screenshot interface; without PipeWire the wlr backend exits.
cp /usr/share/xdg-desktop-portal/portals/wlr.portal /usr/share/xdg-desktop-portal/portals/gtk.portal \
  "$dir/portals/"
desktop=(WAYLAND_DISPLAY=wayland-1 DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus"
         SWAYSOCK="$sock")
bus_call() {
  "${as[@]}" env -i "${base[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" gdbus "$@" 2>/dev/null
}
# Waits (at most 10 s) until NAME has an owner on the session bus.
wait_name() {
  for _ in $(seq 100); do
    bus_call call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true && return 0
    sleep 0.1
  done
  tail -n 5 "$dir"/*.log >&2 || true
  fail "$1 did not appear on the session bus"
}

start pipewire "${desktop[@]}" pipewire
for _ in $(seq 100); do [ -S "$dir/rt/pipewire-0" ] && break; sleep 0.1; done
[ -S "$dir/rt/pipewire-0" ] || fail "pipewire did not start"
start wireplumber "${desktop[@]}" wireplumber
start portal-wlr "${desktop[@]}" /usr/libexec/xdg-desktop-portal-wlr
wait_name org.freedesktop.impl.portal.desktop.wlr
start portal-gtk "${desktop[@]}" GDK_BACKEND=wayland NO_AT_BRIDGE=1 /usr/libexec/xdg-desktop-portal-gtk
wait_name org.freedesktop.impl.portal.desktop.gtk
start portal "${desktop[@]}" XDG_DESKTOP_PORTAL_DIR="$dir/portals" /usr/libexec/xdg-desktop-portal

# Ready once the portal exports Screenshot (it asks its backends first).
ready=0
for _ in $(seq 100); do
  if bus_call introspect --session --dest org.freedesktop.portal.Desktop \
      --object-path /org/freedesktop/portal/desktop | grep -q 'interface org.freedesktop.portal.Screenshot'; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ $ready -eq 0 ]; then
  tail -n 5 "$dir"/portal*.log >&2 || true
  fail "xdg-desktop-portal exports no Screenshot interface"
fi

pass=()
while IFS='=' read -r name _; do
  case "$name" in
    FRAMEHOLD_WAYLAND_USER) ;;
    FRAMEHOLD_* | ASAN_OPTIONS | UBSAN_OPTIONS | LSAN_OPTIONS | TSAN_OPTIONS) pass+=("$name=${!name}") ;;
  esac
done < <(env)

set +e
"${as[@]}" env -i "${base[@]}" "${desktop[@]}" "${pass[@]}" "$@"
status=$?
set -e
exit $status
