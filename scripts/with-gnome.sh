#!/usr/bin/env bash
# Runs a command inside a headless GNOME 43 Wayland desktop: gnome-shell
# --headless with one virtual monitor (software rendering) and Xwayland, a
# private D-Bus session bus with gnome-keyring's Secret Service, a private
# stand-in for the system bus (gnome-shell exits without one),
# xdg-desktop-portal with the gnome and gtk backends, and the settings
# daemon's media keys (custom keyboard shortcuts). Everything runs as an
# ordinary account (see scripts/lib/desktop-rig.sh) and is taken down
# afterwards.
#
#   scripts/with-gnome.sh [--size WxH] -- CMD [ARGS...]
#
# CMD runs as that account with the desktop's WAYLAND_DISPLAY, DISPLAY and
# XAUTHORITY (Xwayland), DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and HOME
# (with an empty Pictures folder), plus RIG_DIR and the caller's FRAMEHOLD_*
# and RIG_* variables. The Screenshot portal asks once for permission in a
# dialog nobody answers here: grant or deny it first in the permission store
# (tests/desktops/desktop.py). Keys are pressed through mutter's own
# RemoteDesktop API (same file). The script exits with CMD's status.
# Packages: scripts/install-deps.sh.
set -euo pipefail
rig_name=with-gnome
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/desktop-rig.sh"

size=1280x720
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "with-gnome: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "with-gnome: no command" >&2; exit 2; }

t0=$(date +%s%N)
rig_init gnome
d=$rig_dir
# xdg-desktop-portal 1.16 falls back to any installed backend: with the kde
# one installed it would offer KDE's GlobalShortcuts here, which GNOME 43
# does not have. The desktop's own portals only.
mkdir -p "$d/portals"
for f in /usr/share/xdg-desktop-portal/portals/*.portal; do
  case $(basename "$f") in gnome.portal | gtk.portal | gnome-shell.portal) cp "$f" "$d/portals/" ;; esac
done

# A new user's first session says once "Screen Lock disabled" (no display
# manager here) in a banner over the top of the screen: this marks it said.
mkdir -p "$d/home/.local/share/gnome-shell"
: >"$d/home/.local/share/gnome-shell/lock-warning-shown"
chown -R "$rig_user" "$d/home/.local"

bus="unix:path=$d/rt/bus"
sysbus="unix:path=$d/rt/sysbus"
env=(PATH=/usr/bin:/bin HOME="$d/home" XDG_RUNTIME_DIR="$d/rt" XDG_CURRENT_DESKTOP=GNOME
  XDG_SESSION_TYPE=wayland XDG_DESKTOP_PORTAL_DIR="$d/portals" NO_AT_BRIDGE=1 GDK_BACKEND=wayland
  WAYLAND_DISPLAY=wayland-0 DBUS_SESSION_BUS_ADDRESS="$bus" DBUS_SYSTEM_BUS_ADDRESS="$sysbus")
rig_start dbus.log "${env[@]}" dbus-daemon --session --nofork --nopidfile --address="$bus"
rig_start sysbus.log "${env[@]}" dbus-daemon --session --nofork --nopidfile --address="$sysbus"
rig_buses+=("$bus" "$sysbus")
rig_wait 10 test -S "$d/rt/bus" -a -S "$d/rt/sysbus" || rig_fail "the buses did not start"
rig_start gnome-shell.log "${env[@]}" gnome-shell --headless --wayland --virtual-monitor "$size" \
  --wayland-display wayland-0
shell=${rig_pids[-1]}
rig_wait 60 rig_has_name "$bus" org.gnome.Shell || rig_fail "gnome-shell did not start"
# mutter reserves its X displays with lock files that hold its PID; the
# lowest is the public one.
display=
find_display() {
  local l n
  for l in /tmp/.X*-lock; do
    if [ "$(tr -d ' ' <"$l" 2>/dev/null)" = "$shell" ]; then
      n=${l#/tmp/.X}
      display=:${n%-lock}
      return 0
    fi
  done
  return 1
}
rig_wait 10 find_display || rig_fail "gnome-shell did not reserve an X display"
xauth=$(ls "$d"/rt/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
env+=(DISPLAY="$display" XAUTHORITY="$xauth")
rig_run "${env[@]}" dbus-update-activation-environment DISPLAY XAUTHORITY WAYLAND_DISPLAY \
  XDG_CURRENT_DESKTOP XDG_DESKTOP_PORTAL_DIR GDK_BACKEND NO_AT_BRIDGE DBUS_SYSTEM_BUS_ADDRESS
rig_keyring "${env[@]}"
rig_start xdg-desktop-portal-gnome.log "${env[@]}" /usr/libexec/xdg-desktop-portal-gnome
rig_wait 60 rig_has_name "$bus" org.freedesktop.impl.portal.desktop.gnome ||
  rig_fail "xdg-desktop-portal-gnome did not start"
rig_start xdg-desktop-portal.log "${env[@]}" /usr/libexec/xdg-desktop-portal
rig_wait 60 rig_has_name "$bus" org.freedesktop.portal.Desktop || rig_fail "xdg-desktop-portal did not start"
# The settings daemon's media-keys part runs the custom keyboard shortcuts
# (Settings → Keyboard), through gnome-shell's grabs.
rig_start gsd-media-keys.log "${env[@]}" /usr/libexec/gsd-media-keys
rig_wait 30 rig_has_name "$bus" org.gnome.SettingsDaemon.MediaKeys || rig_fail "gsd-media-keys did not start"
# GNOME starts in the Activities overview, where windows show shrunken:
# close it.
overview() {
  rig_run "${env[@]}" gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties."$@"
}
opened() { overview Get org.gnome.Shell OverviewActive | grep -q true; }
rig_wait 5 opened || true
closed() {
  overview Set org.gnome.Shell OverviewActive '<false>' >/dev/null
  sleep 0.3
  overview Get org.gnome.Shell OverviewActive | grep -q false
}
rig_wait 15 closed || rig_fail "the overview does not close"
echo "with-gnome: desktop started in $((($(date +%s%N) - t0) / 1000000)) ms (DISPLAY=$display)" >&2

mapfile -t extra < <(rig_passthrough)
set +e
rig_run "${env[@]}" "${extra[@]}" "$@"
