#!/usr/bin/env bash
# Builds the Debian packages framehold and framehold-media with
# dpkg-buildpackage from a copy of the source tree, so the worktree keeps no
# debhelper leftovers, and checks them with lintian. The .deb files land in
# build-package/.
#
#   bash scripts/package.sh
#
# FRAMEHOLD_SERVER_URL, when set, is compiled in as the media service URL.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
# Build-Depends beyond what building from source needs.
packaging=(dpkg-dev debhelper fakeroot lintian help2man)
missing=()
for p in "${packaging[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
dpkg-checkbuilddeps

# One version: CMake's project() is the source, the changelog must agree.
version=$(sed -n 's/^project(framehold VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$changelog" ]; then
  echo "package: CMakeLists.txt says $version, debian/changelog $changelog; add a changelog entry" >&2
  exit 1
fi

out=$root/build-package
# The same path every time: the compiler cache keys on it.
stage=$out/framehold-$version
rm -rf "$out"
mkdir -p "$stage"
# Tracked and new files as they are in the worktree, and the page's fonts.
git ls-files -z -co --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$stage"
mkdir -p "$stage/node_modules"
cp -a node_modules/@fontsource "$stage/node_modules/"

if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
export DEB_BUILD_OPTIONS="nocheck parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
(cd "$stage" && dpkg-buildpackage -b -us -uc)

# Every pkg-config module the package's build found comes from a package
# that Build-Depends names: a library added to CMake alone builds here, where
# install-deps.sh put it, and on no clean build machine.
builddeps=$(sed -n '/^Build-Depends:/,/^[A-Z][A-Za-z-]*:/p' debian/control | sed 's/^Build-Depends://' |
  tr ',' '\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | sed '/^$/d; /:$/d')
unlisted=()
for module in $(sed -n 's/^__pkg_config_arguments_[A-Za-z0-9_]*:INTERNAL=//p' \
  "$stage"/obj-*/CMakeCache.txt | tr ';' '\n' | grep -vxE 'REQUIRED|QUIET|IMPORTED_TARGET' |
  sort -u); do
  owner=$(dpkg -S "$(pkg-config --path "$module")" | cut -d: -f1)
  grep -qxF "$owner" <<<"$builddeps" || unlisted+=("$owner ($module)")
done
if [ ${#unlisted[@]} -gt 0 ]; then
  echo "package: debian/control's Build-Depends lacks ${unlisted[*]}" >&2
  exit 1
fi

changes=$(ls "$out"/framehold_"$version"_*.changes)
echo "== lintian" >&2
# Errors fail the build; warnings are fixed or explained in the overrides.
lintian --fail-on error,warning "$changes"
ls -1 "$out"/*.deb
