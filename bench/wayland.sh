#!/usr/bin/env bash
# Wayland capture benchmark: a 2560x1440 game-like frame full screen on a
# headless sway, as an X11 window and as a native Wayland window; Framehold's
# capture against grim on each, in the same run, and for the Wayland window
# the compositor's screen copy against the Screenshot portal.
#
#   bench/wayland.sh [BUILD_DIR] [RUNS]     (defaults: build, 9)
#
# Needs wayland_capture built in BUILD_DIR (ninja -C BUILD_DIR wayland_capture).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-9}
bin=$build/bench/wayland_capture
[ -x "$bin" ] || { echo "wayland.sh: $bin is not built" >&2; exit 1; }
exec scripts/with-wayland.sh --size 2560x1440 -- "$bin" "$PWD/tests/capture/wayland_window.py" "$runs"
