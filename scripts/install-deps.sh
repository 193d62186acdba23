#!/usr/bin/env bash
# Installs the Debian 12 packages of one set, and returns after one dpkg
# query when they are all there:
#   run    what building and running Framehold needs (scripts/run.sh)
#   test   the run set and what the tests add (scripts/test.sh)
#   bench  the test set and the peers the benchmarks measure against
#   bash scripts/install-deps.sh [run|test|bench] [--missing]     (default: test)
# --missing prints the packages of the set that are not installed, one a
# line, and installs nothing.
set -euo pipefail

set_name=${1:-test}
only_list=0
case ${2:-} in
  "") ;;
  --missing) only_list=1 ;;
  *) echo "install-deps: unknown option $2" >&2; exit 2 ;;
esac
case $set_name in run | test | bench) ;; *) echo "install-deps: unknown set $set_name" >&2; exit 2 ;; esac

run_packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # libraries
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libisal-dev zlib1g-dev libpng-dev
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-xkb-dev libxcb-keysyms1-dev
  libxcb-ewmh-dev libxcb-icccm4-dev libx11-dev
  libsecret-1-dev libglib2.0-dev
  # the Wayland client of the direct capture on wlroots desktops
  libwayland-dev wayland-protocols
  # framehold-media, the local service run.sh starts
  libcpp-httplib-dev libsqlite3-dev
  # capture feedback: the sound theme's screen-capture event, thumbnails
  libcanberra-dev libcanberra-pulse sound-theme-freedesktop libgdk-pixbuf-2.0-dev
  # desktop shell: GTK, WebKitGTK, the tray menu, the glyph's rendering
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev librsvg2-bin
  # run.sh asks the session bus whether Framehold runs
  dbus
)

test_packages=(
  # the compiler cache the builds share; the format check; the test framework
  ccache clang-format googletest libgtest-dev libgmock-dev
  # the benchmarks, built with the normal build: key presses through XTest
  libxcb-xtest0-dev
  # fuzzing (clang 14 cannot compile libstdc++ 12's <expected>)
  clang-19 libclang-rt-19-dev
  # man pages from --help, desktop data validators, fish for its completion's
  # test; the Debian package (git for its source tree), its checks and the
  # clean root it is installed in (scripts/package.sh, tests/package/)
  help2man appstream desktop-file-utils fish
  git dpkg-dev debhelper fakeroot lintian mmdebstrap
  # X11 rigs: server, RandR monitors and xev (with-x11.sh), window manager,
  # key presses, xprop and xwininfo, the keymap tools of the hotkey tests
  xvfb x11-xserver-utils openbox xdotool x11-utils x11-xkb-utils
  # session rig: a private bus, the Secret Service, gdbus
  dbus-x11 gnome-keyring libglib2.0-bin
  # the GlobalShortcuts portal's tests: the real frontend with a stand-in backend
  xdg-desktop-portal
  # PNG checks; reference pictures (import) and their comparison; closing a window
  python3 pngcheck imagemagick wmctrl
  # Wayland rig (scripts/with-wayland.sh): sway with Xwayland, the portals
  # and what they need, grim for reference pictures, wtype for key presses
  sway xwayland grim wtype xdg-desktop-portal-wlr xdg-desktop-portal-gtk
  pipewire wireplumber
  # page tests: WebKitGTK from Python
  python3-gi python3-gi-cairo gir1.2-webkit2-4.1 gir1.2-gtk-3.0
  # tray hosts for the shell's tests
  xfce4-panel trayer
  # headless Wayland desktops (scripts/with-kde.sh, scripts/with-gnome.sh):
  # KWin with the kde portal and the QML its screenshot dialog loads, the
  # fake-input protocol for key presses through KWin; gnome-shell with the
  # gnome and gtk portals and the settings daemon (custom keyboard shortcuts)
  fuse3 kwin-wayland xdg-desktop-portal-kde qtwayland5
  qml-module-org-kde-kirigami2 qml-module-qtquick-controls2 qml-module-qtquick-layouts
  qml-module-qtquick-window2 qml-module-qtgraphicaleffects plasma-wayland-protocols libwayland-dev
  gnome-shell xdg-desktop-portal-gnome gnome-settings-daemon
)

# The peers the benchmarks measure against (bench/): scrot, Flameshot.
bench_packages=(scrot flameshot)

packages=("${run_packages[@]}")
[ "$set_name" = run ] || packages+=("${test_packages[@]}")
[ "$set_name" = bench ] && packages+=("${bench_packages[@]}")

# Node.js and npm (the page's fonts) come with the machine where it has
# them; Debian's packages otherwise.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

root="$(cd "$(dirname "$0")/.." && pwd)"

# npm packages (the page's fonts): installed from package-lock.json when
# node_modules is missing or older than the lock file.
npm_deps() {
  if [ ! -f "$root/node_modules/.package-lock.json" ] ||
    [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
    echo "install-deps: npm ci" >&2
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

# The kde portal's screenshot dialog needs two QML modules that only
# plasma-workspace ships, which would bring 174 MB with it: take just those
# two out of its package, where with-kde.sh looks for them.
kde_qml=/usr/local/share/framehold-rigs/kde-qml
kde_qml() {
  [ "$set_name" = run ] && return 0
  [ -e "$kde_qml/org/kde/plasma/workspace/dialogs/qmldir" ] && return 0
  echo "install-deps: QML modules of plasma-workspace into $kde_qml" >&2
  local tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get download plasma-workspace >/dev/null && dpkg-deb -x plasma-workspace_*.deb x)
  local q=$tmp/x/usr/lib/x86_64-linux-gnu/qt5/qml/org/kde/plasma
  "${sudo_cmd[@]}" mkdir -p "$kde_qml/org/kde/plasma/workspace"
  "${sudo_cmd[@]}" cp -r "$q/workspace/dialogs" "$kde_qml/org/kde/plasma/workspace/"
  "${sudo_cmd[@]}" cp -r "$q/lookandfeel" "$kde_qml/org/kde/plasma/"
  rm -rf "$tmp"
}
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# One query for all of them. dpkg-query fails when it has never heard of a
# package (as on a fresh machine), after listing the ones it knows.
missing=()
installed=$({ dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  awk '$NF == "installed" { print $1 }')
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done

if [ $only_list -eq 1 ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
kde_qml
npm_deps
