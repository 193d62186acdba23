#!/usr/bin/env bash
# What software centres, menus and man read, checked with the ecosystem's
# own validators, and the one version everywhere it is written.
#
#   metadata_test.sh SOURCE_DIR BUILD_DIR VERSION
set -uo pipefail
source=$1 build=$2 version=$3

fail=0
failed() { echo "FAIL $*" >&2; fail=1; }

appstreamcli validate --no-net "$source/data/org.framehold.Framehold.metainfo.xml" >&2 ||
  failed "appstreamcli validate"
for entry in applications autostart; do
  desktop-file-validate "$build/cmd/framehold/$entry/org.framehold.Framehold.desktop" ||
    failed "desktop-file-validate of the $entry entry"
done
# The metainfo names the menu entry and the icon the entry names exists.
grep -q '<launchable type="desktop-id">org.framehold.Framehold.desktop</launchable>' \
  "$source/data/org.framehold.Framehold.metainfo.xml" || failed "metainfo's launchable"
icon=$(sed -n 's/^Icon=//p' "$build/cmd/framehold/applications/org.framehold.Framehold.desktop")
[ -e "$source/data/icons/$icon.svg" ] || failed "the menu entry's icon $icon has no SVG"
for size in 48 128 256; do
  png=$build/data/icons/${size}x$size/$icon.png
  [ "$(file -b "$png" 2>/dev/null | cut -d, -f2 | tr -d ' ')" = "${size}x$size" ] ||
    failed "$png is not a $size pixel PNG"
done

# One version: CMake's, the newest release of the metainfo, the package's,
# and what each program says.
release=$(grep -o '<release version="[^"]*"' "$source/data/org.framehold.Framehold.metainfo.xml" |
  head -1 | cut -d'"' -f2)
[ "$release" = "$version" ] || failed "metainfo's newest release $release, not $version"
package=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
[ "$package" = "$version" ] || failed "debian/changelog's version $package, not $version"
for program in framehold/framehold framehold/framehold-view framehold-cli/framehold-cli \
  framehold-cli/framehold-cli-full framehold-media/framehold-media; do
  said=$("$build/cmd/$program" --version)
  [ "$said" = "$(basename "$program" | sed 's/-full$//') $version" ] ||
    failed "$program --version says \"$said\""
done

# framehold takes nothing else: an unknown argument is a usage error, before
# anything starts (no display here).
DISPLAY= "$build/cmd/framehold/framehold" --no-such-option 2>/dev/null
[ $? -eq 2 ] || failed "framehold --no-such-option does not exit 2"

# Man pages: groff finds nothing wrong with what help2man made of the help
# texts, and framehold-cli's page has a section for each of its commands.
for page in "$build"/data/man/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || failed "man $(basename "$page"): $warnings"
done
cli=$build/cmd/framehold-cli/framehold-cli
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$build/data/man/framehold-cli.1" 2>/dev/null)
for command in $("$cli" --help | sed -n '/^commands:/,$s/^  \([a-z][a-z-]*\) .*/\1/p'); do
  first=$("$cli" "$command" --help | head -1)
  grep -qF -- "$first" <<<"$rendered" || failed "framehold-cli(1) lacks \"$first\""
done
exit $fail
