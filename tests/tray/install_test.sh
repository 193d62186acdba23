#!/usr/bin/env bash
# cmake --install of a build into a scratch DESTDIR: the programs, the page
# process, the menu entry, the login start entry, the icons, the AppStream
# data, the man pages and the completion land in their XDG places.
#
#   install_test.sh BUILD_DIR PREFIX SYSCONFDIR SOURCE_DIR
set -euo pipefail
build=$1 prefix=$2 sysconf=$3 source=$4
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" >/dev/null

fail=0
need() { [ -e "$dest$1" ] || { echo "missing: $1" >&2; fail=1; }; }
has() { grep -qxF "$2" "$dest$1" || { echo "$1 lacks the line $2" >&2; fail=1; }; }

need "$prefix/bin/framehold"
need "$prefix/bin/framehold-cli"
need "$prefix/bin/framehold-cli-full"
need "$prefix/bin/framehold-media"
# The page process: where framehold looks for it, and the only program that
# loads the web engine.
need "$prefix/libexec/framehold/framehold-view"
if [ -e "$dest$prefix/bin/framehold" ]; then
  grep -qaF "$prefix/libexec/framehold" "$dest$prefix/bin/framehold" ||
    { echo "framehold does not look for its page process in $prefix/libexec/framehold" >&2; fail=1; }
  if ldd "$dest$prefix/bin/framehold" | grep -q libwebkit2gtk; then
    echo "framehold links the web engine" >&2
    fail=1
  fi
fi
menu=$prefix/share/applications/org.framehold.Framehold.desktop
autostart=$sysconf/xdg/autostart/org.framehold.Framehold.desktop
need "$menu"
need "$autostart"
for entry in "$menu" "$autostart"; do
  [ -e "$dest$entry" ] || continue
  has "$entry" "[Desktop Entry]"
  has "$entry" "Type=Application"
  has "$entry" "Exec=framehold"
  has "$entry" "Categories=Utility;"
  has "$entry" "StartupNotify=false"
  has "$entry" "Icon=org.framehold.Framehold"
done
[ -e "$dest$autostart" ] && has "$autostart" "X-GNOME-Autostart-enabled=true"
if [ -e "$source/data/icons/org.framehold.Framehold-symbolic.svg" ]; then
  need "$prefix/share/icons/hicolor/symbolic/apps/org.framehold.Framehold-symbolic.svg"
fi
for size in 48x48 128x128 256x256; do
  need "$prefix/share/icons/hicolor/$size/apps/org.framehold.Framehold.png"
done
need "$prefix/share/icons/hicolor/scalable/apps/org.framehold.Framehold.svg"
need "$prefix/share/metainfo/org.framehold.Framehold.metainfo.xml"
need "$prefix/share/bash-completion/completions/framehold-cli"
need "$prefix/share/fish/vendor_completions.d/framehold-cli.fish"
for page in framehold framehold-cli framehold-cli-full framehold-media; do
  need "$prefix/share/man/man1/$page.1"
done
exit $fail
