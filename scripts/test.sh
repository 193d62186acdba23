#!/usr/bin/env bash
# Installs every dependency, builds Framehold and runs every test:
#   1. the normal build with warnings as errors,
#   2. a build with AddressSanitizer and UndefinedBehaviorSanitizer, all tests,
#   3. a build with ThreadSanitizer, the tests labelled "threaded",
#   4. the Debian package, built (scripts/package.sh) and installed, run and
#      purged in a fresh minimal Debian 12 root (tests/package/clean_root.sh),
#   5. the libFuzzer targets, 30 seconds each (scripts/fuzz.sh).
# --quick runs the first stage only.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/install-deps.sh

jobs=$(nproc)
# A compiler cache, where the machine has one, makes the three builds share
# what they can and a second run cheap.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
stage() {
  local dir=$1 label=$2
  shift 2
  echo "== $dir: configure and build" >&2
  cmake -S . -B "$dir" -G Ninja -DFRAMEHOLD_WERROR=ON "${launcher[@]}" "$@" >/dev/null
  ninja -C "$dir"
  echo "== $dir: test" >&2
  local filter=()
  [ -n "$label" ] && filter=(-L "$label")
  # A test that hangs fails after five minutes instead of holding the run.
  scripts/with-session.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 \
    "${filter[@]}"
}

echo "== format check" >&2
bash scripts/check-format.sh

stage build ""
if [ $quick -eq 0 ]; then
  # The benchmarks are built and run by hand, from the normal build.
  stage build-asan "" -DCMAKE_BUILD_TYPE=Debug -DFRAMEHOLD_SANITIZE=address,undefined \
    -DFRAMEHOLD_BENCH=OFF
  stage build-tsan threaded -DCMAKE_BUILD_TYPE=Debug -DFRAMEHOLD_SANITIZE=thread \
    -DFRAMEHOLD_BENCH=OFF
  # Once per run and alone: the package build is a fourth build of the tree.
  echo "== package" >&2
  bash scripts/package.sh
  bash tests/package/clean_root.sh build-package/framehold_*_"$(dpkg --print-architecture)".deb
  echo "== fuzz" >&2
  bash scripts/fuzz.sh 30
fi
