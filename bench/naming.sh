#!/usr/bin/env bash
# What naming a native Wayland window adds to a capture, on headless sway and
# KDE Plasma: bench/wayland_naming in each desktop (medians of RUNS).
#
#   bench/naming.sh [BUILD_DIR] [RUNS]     (defaults: build, 15)
#
# Needs wayland_naming built in BUILD_DIR (ninja -C BUILD_DIR wayland_naming).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-15}
bin=$build/bench/wayland_naming
[ -x "$bin" ] || { echo "naming.sh: $bin is not built" >&2; exit 1; }
window=$PWD/tests/capture/wayland_window.py
scripts/with-wayland.sh -- "$PWD/$bin" sway "$window" "$runs"
scripts/with-kde.sh -- "$PWD/$bin" kde "$window" "$runs" | tail -n 1
