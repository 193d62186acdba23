#!/usr/bin/env bash
# Runs a command inside a headless KDE Plasma 5.27 Wayland desktop: KWin on
# its virtual backend (software OpenGL) with Xwayland and its built-in
# kglobalaccel, a private D-Bus session bus with gnome-keyring's Secret
# Service, and xdg-desktop-portal with the kde backend (GlobalShortcuts,
# Screenshot). Everything runs as an ordinary account (see
# scripts/lib/desktop-rig.sh) and is taken down afterwards.
#
#   scripts/with-kde.sh [--size WxH] [--fake-input PROGRAM]... -- CMD [ARGS...]
#
# CMD runs as that account with the desktop's WAYLAND_DISPLAY, DISPLAY
# (Xwayland), DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and HOME (with an empty
# Pictures folder), plus RIG_DIR (the rig's folder, readable by the account)
# and the caller's FRAMEHOLD_* and RIG_* variables. KWin lets only the
# PROGRAMs given with --fake-input press keys through org_kde_kwin_fake_input
# (an absolute path the account can run). The script exits with CMD's status.
# Packages: scripts/install-deps.sh.
set -euo pipefail
rig_name=with-kde
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/desktop-rig.sh"

size=1280x720
fake_input=()
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --fake-input) fake_input+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "with-kde: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "with-kde: no command" >&2; exit 2; }
# The portal's screenshot dialog (built also when it shows nothing) needs two
# QML modules of plasma-workspace; install-deps.sh keeps just those here.
qml=${FRAMEHOLD_KDE_QML:-/usr/local/share/framehold-rigs/kde-qml}
[ -e "$qml/org/kde/plasma/workspace/dialogs/qmldir" ] || { echo "with-kde: $qml is missing (run scripts/install-deps.sh)" >&2; exit 1; }

t0=$(date +%s%N)
rig_init kde
d=$rig_dir
# kwin_wayland carries the file capability cap_sys_resource; where that is
# outside the bounding set (containers) exec fails with EPERM. A copy has none.
cp /usr/bin/kwin_wayland "$d/kwin_wayland"
mkdir -p "$d/home/.local/share/applications"
i=0
for prog in "${fake_input[@]}"; do
  i=$((i + 1))
  printf '[Desktop Entry]\nType=Application\nName=fake-input-%d\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
    "$i" "$prog" >"$d/home/.local/share/applications/fake-input-$i.desktop"
done
# KWin runs this once Xwayland is up, with its DISPLAY.
printf '#!/bin/sh\necho "$DISPLAY" >%s/display\n' "$d" >"$d/announce.sh"
chmod 755 "$d/announce.sh"
chown -R "$rig_user" "$d/home" "$d/announce.sh"

bus="unix:path=$d/rt/bus"
env=(PATH=/usr/bin:/bin HOME="$d/home" XDG_RUNTIME_DIR="$d/rt" XDG_CURRENT_DESKTOP=KDE
  XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland
  QML2_IMPORT_PATH="$qml" DBUS_SESSION_BUS_ADDRESS="$bus")
rig_start dbus.log "${env[@]}" dbus-daemon --session --nofork --nopidfile --address="$bus"
rig_buses+=("$bus")
rig_wait 10 test -S "$d/rt/bus" || rig_fail "the session bus did not start"
rig_start kwin.log "${env[@]}" "$d/kwin_wayland" --virtual --xwayland --width "${size%x*}" \
  --height "${size#*x}" --socket wayland-0 --no-lockscreen "$d/announce.sh"
rig_wait 30 test -s "$d/display" || rig_fail "KWin did not start Xwayland"
display=$(cat "$d/display")
env+=(DISPLAY="$display")
# Services the bus starts on demand (the permission store, kglobalaccel's
# users) see the desktop too.
rig_run "${env[@]}" dbus-update-activation-environment DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP \
  QT_QPA_PLATFORM QML2_IMPORT_PATH
rig_keyring "${env[@]}"
rig_start xdg-desktop-portal-kde.log "${env[@]}" /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
rig_wait 60 rig_has_name "$bus" org.freedesktop.impl.portal.desktop.kde ||
  rig_fail "xdg-desktop-portal-kde did not start"
rig_start xdg-desktop-portal.log "${env[@]}" /usr/libexec/xdg-desktop-portal
rig_wait 60 rig_has_name "$bus" org.freedesktop.portal.Desktop || rig_fail "xdg-desktop-portal did not start"
echo "with-kde: desktop started in $((($(date +%s%N) - t0) / 1000000)) ms (DISPLAY=$display)" >&2

mapfile -t extra < <(rig_passthrough)
set +e
rig_run "${env[@]}" "${extra[@]}" "$@"
