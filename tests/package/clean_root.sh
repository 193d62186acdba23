#!/usr/bin/env bash
# Installs the built package into a fresh minimal Debian 12 root, as a user
# would, and runs it there: every runtime dependency must come through the
# package's Depends, since the root holds nothing else. Then purges it and
# checks that none of its files is left.
#
#   tests/package/clean_root.sh build-package/framehold_VERSION_ARCH.deb
#
# Needs root (mmdebstrap, chroot, mounts) and the machine's apt sources.
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

root=$(mktemp -d /var/tmp/framehold-root.XXXXXX)
mounted=()
cleanup() {
  local i
  # Processes the smoke test left (Xvfb, the session bus) hold the mounts.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}" || true
  done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "== clean root: mmdebstrap" >&2
# The package lists stay, for installing the package from the same mirror.
mmdebstrap --quiet --variant=minbase --skip=cleanup/apt/lists bookworm "$root" \
  /etc/apt/sources.list.d/debian.sources
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && mounted+=("$root/dev")
mount -t tmpfs tmpfs "$root/tmp" && mounted+=("$root/tmp")
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== clean root: apt-get install the package" >&2
cp "$deb" "$root/tmp/"
# Without the recommended packages: Depends alone must make it run.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "/tmp/$(basename "$deb")" >/dev/null
in_root dpkg -L framehold | sort >"$root/tmp/files-before"

echo "== clean root: commands without a display" >&2
in_root framehold-cli --help | grep -q '^  capture '
in_root framehold-cli shortcut f11 | grep -qxF '{"text":"f11","modifiers":[],"key":103}'
in_root framehold --version | grep -qxE 'framehold [0-9]+\.[0-9]+\.[0-9]+'

# Test tools only after the package, so they cannot stand in for a missing
# dependency of the command-line checks above.
echo "== clean root: X server, session bus and tools for the test" >&2
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  xvfb xauth dbus x11-utils xdotool bash-completion >/dev/null
# bash-completion finds the completion where the package put it.
in_root bash -c 'source /usr/share/bash-completion/bash_completion &&
  __load_completion framehold-cli && complete -p framehold-cli' | grep -q _framehold_cli
cp "$here/clean_root_smoke.sh" "$root/tmp/"
in_root bash /tmp/clean_root_smoke.sh

echo "== clean root: purge" >&2
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq framehold >/dev/null
left=()
while read -r path; do
  [ "$path" = "/." ] && continue
  [ -e "$root$path" ] || [ -L "$root$path" ] || continue
  # A folder that other packages share stays.
  [ -d "$root$path" ] && in_root dpkg -S "$path" >/dev/null 2>&1 && continue
  left+=("$path")
done <"$root/tmp/files-before"
if [ ${#left[@]} -gt 0 ]; then
  printf 'left after purge: %s\n' "${left[@]}" >&2
  exit 1
fi
echo "clean root: installed, ran and purged without leftovers" >&2
