#!/usr/bin/env bash
# Runs desktop_test.py inside a headless KDE or GNOME desktop:
#   run.sh kde|gnome PROGRAM...
# The desktop and the test run as an ordinary account (the rigs refuse to run
# desktops as root), which may not reach the build tree (a checkout under
# /root): the programs and the test go to a folder it can read first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
desktop=$1
shift
stage=$(mktemp -d /tmp/framehold-stage.XXXXXX)
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
cp "$@" "$here/desktop.py" "$here/desktop_test.py" "$stage/"
chmod -R a+rX "$stage"
rig=(--fake-input "$stage/fh_kwin_fake_input")
[ "$desktop" = kde ] || rig=()
"$root/scripts/with-$desktop.sh" "${rig[@]}" -- /usr/bin/python3 "$stage/desktop_test.py" "$desktop" "$stage"
