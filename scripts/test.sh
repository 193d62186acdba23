#!/usr/bin/env bash
# Installs every dependency, builds Framehold and runs every test:
#   1. the normal build with warnings as errors,
#   2. a build with AddressSanitizer and UndefinedBehaviorSanitizer, all tests,
#   3. a build with ThreadSanitizer, the tests labelled "threaded",
#   4. the libFuzzer targets, 30 seconds each (scripts/fuzz.sh).
# --quick runs the first stage only.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/install-deps.sh

jobs=$(nproc)
stage() {
  local dir=$1 label=$2
  shift 2
  echo "== $dir: configure and build" >&2
  cmake -S . -B "$dir" -G Ninja -DFRAMEHOLD_WERROR=ON "$@" >/dev/null
  ninja -C "$dir"
  echo "== $dir: test" >&2
  local filter=()
  [ -n "$label" ] && filter=(-L "$label")
  scripts/with-session.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${filter[@]}"
}

echo "== format check" >&2
bash scripts/check-format.sh

stage build ""
if [ $quick -eq 0 ]; then
  stage build-asan "" -DCMAKE_BUILD_TYPE=Debug -DFRAMEHOLD_SANITIZE=address,undefined
  stage build-tsan threaded -DCMAKE_BUILD_TYPE=Debug -DFRAMEHOLD_SANITIZE=thread
  echo "== fuzz" >&2
  bash scripts/fuzz.sh 30
fi
