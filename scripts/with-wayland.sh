#!/usr/bin/env bash
# Runs a command inside a throwaway headless Wayland desktop: sway (wlroots,
# pixman renderer, no input devices) with Xwayland, a private D-Bus session
# bus, PipeWire and WirePlumber, and xdg-desktop-portal with the wlr
# (Screenshot) and gtk (Access) backends. Everything runs as an ordinary
# account (see scripts/lib/desktop-rig.sh; sway refuses root) and is taken
# down afterwards.
#
#   scripts/with-wayland.sh [--size WxH] -- CMD [ARGS...]
#
# Run as root, the account is framehold-wl (FRAMEHOLD_WAYLAND_USER names
# another), made on first use; it must be able to read and run what CMD
# names. CMD sees WAYLAND_DISPLAY, DISPLAY (Xwayland), SWAYSOCK,
# DBUS_SESSION_BUS_ADDRESS, a HOME and XDG_RUNTIME_DIR of its own, RIG_DIR,
# and the caller's FRAMEHOLD_*, RIG_* and sanitizer variables; nothing else
# of the caller's environment. The script exits with CMD's status, or 1
# (saying why) when the desktop does not come up: a desktop test then
# fails, it is never skipped.
set -euo pipefail
rig_name=with-wayland
RIG_USER=${FRAMEHOLD_WAYLAND_USER:-framehold-wl}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/desktop-rig.sh"

size=1280x720
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "with-wayland: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "with-wayland: no command" >&2; exit 2; }

for prog in sway Xwayland dbus-daemon pipewire wireplumber /usr/libexec/xdg-desktop-portal \
            /usr/libexec/xdg-desktop-portal-wlr /usr/libexec/xdg-desktop-portal-gtk; do
  command -v "$prog" >/dev/null || { echo "with-wayland: $prog is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

rig_init wayland
d=$rig_dir
# The command's own program must be reachable by the account.
if [ -e "$1" ] && ! rig_run test -r "$1"; then
  rig_fail "the account $rig_user cannot read $1: give others read and search access to it and its folders"
fi

cat >"$d/sway.conf" <<CONF
xwayland force
output HEADLESS-1 resolution $size position 0 0 bg #203040 solid_color
default_border none
focus_follows_mouse no
exec echo "DISPLAY=\$DISPLAY" > $d/display
CONF
# xdg-desktop-portal 1.16 falls back to any installed backend (kde, gnome):
# it is offered only these two. Without an Access backend (gtk) it exports no
# Screenshot interface; without PipeWire the wlr backend exits.
mkdir -p "$d/portals"
cp /usr/share/xdg-desktop-portal/portals/wlr.portal /usr/share/xdg-desktop-portal/portals/gtk.portal \
  "$d/portals/"
chmod -R a+rX "$d/sway.conf" "$d/portals"

env=(PATH=/usr/bin:/bin HOME="$d/home" XDG_RUNTIME_DIR="$d/rt" XDG_CURRENT_DESKTOP=sway
  XDG_SESSION_TYPE=wayland LANG=C.UTF-8)
rig_start sway.log "${env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  WLR_HEADLESS_OUTPUTS=1 WLR_RENDERER=pixman sway -c "$d/sway.conf"
sway_ready() { [ -s "$d/display" ] && [ -S "$d/rt/wayland-1" ]; }
rig_wait 15 sway_ready || rig_fail "sway did not start"
display=$(sed -n 's/^DISPLAY=//p' "$d/display")
rig_wait 15 test -S "/tmp/.X11-unix/X${display#:}" || rig_fail "Xwayland did not start"
sock=$(ls "$d"/rt/sway-ipc.*.sock 2>/dev/null | head -n 1)

bus="unix:path=$d/rt/bus"
rig_start dbus.log "${env[@]}" dbus-daemon --session --nofork --nopidfile --address="$bus"
rig_buses+=("$bus")
rig_wait 5 test -S "$d/rt/bus" || rig_fail "the session bus did not start"

env+=(WAYLAND_DISPLAY=wayland-1 DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" SWAYSOCK="$sock")
rig_start pipewire.log "${env[@]}" pipewire
rig_wait 10 test -S "$d/rt/pipewire-0" || rig_fail "pipewire did not start"
rig_start wireplumber.log "${env[@]}" wireplumber
rig_start portal-wlr.log "${env[@]}" /usr/libexec/xdg-desktop-portal-wlr
rig_wait 10 rig_has_name "$bus" org.freedesktop.impl.portal.desktop.wlr ||
  rig_fail "xdg-desktop-portal-wlr did not start"
rig_start portal-gtk.log "${env[@]}" GDK_BACKEND=wayland NO_AT_BRIDGE=1 /usr/libexec/xdg-desktop-portal-gtk
rig_wait 10 rig_has_name "$bus" org.freedesktop.impl.portal.desktop.gtk ||
  rig_fail "xdg-desktop-portal-gtk did not start"
rig_start portal.log "${env[@]}" XDG_DESKTOP_PORTAL_DIR="$d/portals" /usr/libexec/xdg-desktop-portal

# Ready once the portal exports Screenshot (it asks its backends first).
screenshot() {
  rig_run "${env[@]}" gdbus introspect --session --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop | grep -q 'interface org.freedesktop.portal.Screenshot'
}
rig_wait 10 screenshot || rig_fail "xdg-desktop-portal exports no Screenshot interface"

mapfile -t extra < <(rig_passthrough)
set +e
rig_run "${env[@]}" "${extra[@]}" "$@"
