#!/usr/bin/env bash
# Installs everything Framehold needs to build, run and test on Debian 12.
# Idempotent: when every package is present it returns after one dpkg query.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format
  googletest libgtest-dev libgmock-dev
  # libraries
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libdeflate-dev
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-xkb-dev libxcb-keysyms1-dev
  libxcb-ewmh-dev libxcb-icccm4-dev libxcb-xtest0-dev
  libsecret-1-dev libglib2.0-dev libcpp-httplib-dev libsqlite3-dev
  libisal-dev zlib1g-dev libpng-dev
  # capture feedback: the sound theme's screen-capture event, thumbnails
  libcanberra-dev libcanberra-pulse sound-theme-freedesktop libgdk-pixbuf-2.0-dev
  # desktop shell: GTK, WebKitGTK, the tray menu, the glyph's rendering
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev librsvg2-bin
  # fuzzing (clang 14 cannot compile libstdc++ 12's <expected>)
  clang-19 libclang-rt-19-dev
  # man pages from --help; desktop data validators; fish for its completion's
  # test; the Debian package, its checks and the clean root it is installed
  # in (scripts/package.sh, tests/package/clean_root.sh)
  help2man appstream desktop-file-utils file fish
  dpkg-dev debhelper fakeroot lintian mmdebstrap
  # test rigs: X server, window manager, key presses, credential store, tools
  xvfb x11-xserver-utils openbox xdotool x11-utils x11-xkb-utils
  dbus dbus-x11 gnome-keyring libglib2.0-bin
  # the GlobalShortcuts portal's tests: the real frontend with a stand-in backend
  xdg-desktop-portal
  python3 pngcheck scrot curl imagemagick wmctrl
  # Wayland rig (scripts/with-wayland.sh): sway with Xwayland, the portals
  # and what they need, grim for reference pictures, wtype for key presses
  sway xwayland grim wtype xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
  pipewire wireplumber
  # page tests: WebKitGTK from Python
  python3-gi python3-gi-cairo gir1.2-webkit2-4.1 gir1.2-gtk-3.0
  # tray hosts for the shell's tests; Flameshot, the peer of its benchmark
  xfce4-panel trayer flameshot
  # headless Wayland desktops (scripts/with-kde.sh, scripts/with-gnome.sh):
  # KWin with the kde portal and the QML its screenshot dialog loads, the
  # fake-input protocol for key presses through KWin; gnome-shell with the
  # gnome and gtk portals and the settings daemon (custom keyboard shortcuts)
  fuse3 kwin-wayland xdg-desktop-portal-kde qtwayland5
  qml-module-org-kde-kirigami2 qml-module-qtquick-controls2 qml-module-qtquick-layouts
  qml-module-qtquick-window2 qml-module-qtgraphicaleffects plasma-wayland-protocols libwayland-dev
  gnome-shell xdg-desktop-portal-gnome gnome-settings-daemon
)

# Node.js and npm (page tests, fonts) come with the machine where it has
# them; Debian's packages otherwise.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

# npm packages (the page's fonts): installed from package-lock.json when
# node_modules is missing or older than the lock file.
npm_deps() {
  local root
  root="$(cd "$(dirname "$0")/.." && pwd)"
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

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  kde_qml
  npm_deps
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
kde_qml
npm_deps
