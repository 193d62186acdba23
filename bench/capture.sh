#!/usr/bin/env bash
# Capture benchmark: framehold's capture plus PNG encoding of a 2560x1440
# game-like frame against scrot, on a private X server, in the same run.
#
#   bench/capture.sh [BUILD_DIR] [RUNS]     (defaults: build, 9)
#
# Needs capture_bench built in BUILD_DIR (ninja -C BUILD_DIR capture_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-9}
bin=$build/bench/capture_bench
[ -x "$bin" ] || { echo "capture.sh: $bin is not built" >&2; exit 1; }
command -v scrot >/dev/null || { echo "capture.sh: scrot is not installed" >&2; exit 1; }
exec scripts/with-x11.sh --screen 2560x1440 -- "$bin" "$runs"
