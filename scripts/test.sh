#!/usr/bin/env bash
# Installs every dependency, builds Framehold and runs every test:
#   1. the normal build with warnings as errors, all tests,
#   2. a build with AddressSanitizer and UndefinedBehaviorSanitizer, all tests,
#   3. a build with ThreadSanitizer, the tests labelled "threaded",
#   4. the Debian package, built (scripts/package.sh) and installed, run and
#      purged in a fresh minimal Debian 12 root (tests/package/clean_root.sh),
#   5. the libFuzzer targets, 30 seconds each (scripts/fuzz.sh).
# The tests mostly wait for servers, desktops and timeouts and leave about
# half of the machine idle, so the normal tests run beside the ASan/UBSan
# build and the ASan/UBSan tests beside the TSan build, each build at a lower
# priority than the tests; its output goes to its log, shown when it fails.
# The fuzzers run beside the clean root in the same way.
# --quick runs the first stage only. Every stage's time is printed at the end.
#
# The builds go through ccache, whose cache (CCACHE_DIR, by default
# ~/.cache/ccache) outlives the run: keep it between CI runs and a second run
# compiles only what changed. Paths under CCACHE_BASEDIR (by default this
# tree) are hashed relative to it, so other checkouts share the cache.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

names=()
secs=()
started=$SECONDS
timed() {  # timed NAME CMD...: runs CMD and notes its time under NAME
  local name=$1 t0=$SECONDS status=0
  shift
  "$@" || status=$?
  names+=("$name")
  secs+=($((SECONDS - t0)))
  return $status
}

# One job at a time runs in the background, beside a stage's tests.
bg_name=
bg_log=
bg_pid=
bg_time=
background() {  # background NAME LOG CMD...: runs CMD at nice 10, its output in LOG
  bg_name=$1 bg_log=$2
  shift 2
  bg_time=$(mktemp)
  (
    renice -n 10 -p $BASHPID >/dev/null
    t0=$SECONDS
    status=0
    "$@" >"$bg_log" 2>&1 || status=$?
    echo "$((SECONDS - t0)) $status" >"$bg_time"
  ) &
  bg_pid=$!
}
await() {  # await: waits for the background job; fails, showing its log, when it failed
  local t0=$SECONDS job_secs job_status
  wait "$bg_pid" || true
  bg_pid=
  read -r job_secs job_status <"$bg_time"
  rm -f "$bg_time"
  names+=("$bg_name (in all)" "$bg_name: waited for")
  secs+=("$job_secs" $((SECONDS - t0)))
  if [ "$job_status" -ne 0 ]; then
    echo "== $bg_name failed; the last lines of $bg_log:" >&2
    tail -n 80 "$bg_log" >&2
    return "$job_status"
  fi
}

report() {
  local status=$? i
  if [ -n "$bg_pid" ]; then
    pkill -TERM -P "$bg_pid" 2>/dev/null || true
    kill "$bg_pid" 2>/dev/null || true
  fi
  echo "== stage times" >&2
  for i in "${!names[@]}"; do
    printf '  %-40s %3d:%02d\n' "${names[$i]}" $((secs[i] / 60)) $((secs[i] % 60)) >&2
  done
  printf '  %-40s %3d:%02d%s\n' "total" $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) \
    "$([ $status -eq 0 ] || echo ", failed")" >&2
  exit $status
}
trap report EXIT

timed "dependencies" bash scripts/install-deps.sh test

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# The compile directory is left out of the hash (debug information then
# names the first tree's directory), and precompiled headers are cached.
export CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
jobs=$(nproc)

configure_build() {  # configure_build DIR CMAKE-ARGS...
  local dir=$1
  shift
  echo "== $dir: configure and build" >&2
  cmake -S . -B "$dir" -G Ninja -DFRAMEHOLD_WERROR=ON "${launcher[@]}" "$@" >"$dir.cmake.log" ||
    { cat "$dir.cmake.log" >&2; return 1; }
  # What configuring found missing or skipped is shown, not swallowed.
  grep -iE 'warning|skipped|not found' "$dir.cmake.log" >&2 || true
  ninja -C "$dir"
}
run_tests() {  # run_tests DIR [LABEL]
  local dir=$1 filter=()
  [ -n "${2:-}" ] && filter=(-L "$2")
  echo "== $dir: test" >&2
  # A test that hangs fails after five minutes instead of holding the run.
  scripts/with-session.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 \
    "${filter[@]}"
}

# Every build here is a unity build: CMake compiles each target's files
# eight at a time as one, so the heavy headers (nlohmann/json, GoogleTest,
# GTK) are parsed, and their templates compiled, once per batch instead of
# once per file; on an empty compiler cache that takes over a third off a
# build. The files of a target must then not clash (one name in two files'
# anonymous namespaces); files that include Xlib, whose macros clash with
# ordinary names, are compiled alone (SKIP_UNITY_BUILD_INCLUSION). A build
# of your own (CMake's default) compiles file by file and still catches a
# missing include, as does the package's build of the program.
unity=(-DCMAKE_UNITY_BUILD=ON)

timed "format check" bash scripts/check-format.sh
timed "build" configure_build build -DBUILD_TESTING=ON -DFRAMEHOLD_BENCH=ON "${unity[@]}"
if [ $quick -eq 1 ]; then
  timed "tests" run_tests build
  exit 0
fi

# The sanitizer builds keep line tables only (-g1): their reports name
# files and lines, and the compiler writes a fraction of the debug data.
sanitized=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
  -DBUILD_TESTING=ON -DFRAMEHOLD_BENCH=OFF "${unity[@]}")

background "ASan/UBSan build" build-asan.log \
  configure_build build-asan "${sanitized[@]}" -DFRAMEHOLD_SANITIZE=address,undefined
timed "tests (ASan/UBSan build beside them)" run_tests build
await

background "TSan build" build-tsan.log configure_build build-tsan "${sanitized[@]}" -DFRAMEHOLD_SANITIZE=thread
timed "ASan/UBSan tests (TSan build beside them)" run_tests build-asan
await

# The threaded tests alone: under ThreadSanitizer with the package's build
# beside them, the outbox's end-to-end test saw captures start seconds after
# their presses.
timed "TSan tests" run_tests build-tsan threaded
timed "package" bash scripts/package.sh
# The clean root mostly waits for downloads and dpkg: the fuzzers run beside
# it, each still for its 30 seconds.
background "fuzz" build-fuzz.log bash scripts/fuzz.sh 30
timed "clean root (fuzzers beside it)" \
  bash tests/package/clean_root.sh build-package/framehold_*_"$(dpkg --print-architecture)".deb
await
grep -E '^fuzz_[a-z_]+: execs' build-fuzz.log >&2 || true
