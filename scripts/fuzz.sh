#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ (a separate clang-19 configuration in
# build-fuzz/) and runs each for the given number of seconds (default 30),
# as many at once as the machine has cores.
# Fails when a target crashes or a property check fails; the input that did
# it is kept in build-fuzz/artifacts/. Seeds come from fuzz/corpus/<target>/;
# what the fuzzer finds on top goes to build-fuzz/corpus/<target>/, never into
# the repository.
#   bash scripts/fuzz.sh [seconds] [target...]
#   bash scripts/fuzz.sh --build [target...]     builds them, runs nothing
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0 seconds=30
if [ "${1:-}" = "--build" ]; then
  build_only=1
  shift
elif [ $# -gt 0 ]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_reply fuzz_config fuzz_shortcut fuzz_game_name)

dir=build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
echo "== $dir: configure and build" >&2
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRAMEHOLD_FUZZ=ON "${launcher[@]}" >/dev/null
ninja -C "$dir" "${targets[@]}"
[ $build_only -eq 0 ] || exit 0

mkdir -p "$dir/artifacts" "$dir/logs"

# fuzz_one TARGET: runs it for the given time, prints its summary line and,
# when it failed, its log's end; its exit status lands in logs/TARGET.status.
fuzz_one() {
  local t=$1 work="$dir/corpus/$1" log="$dir/logs/$1.log" status=0
  mkdir -p "$work"
  "$dir/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" "$work" "fuzz/corpus/$t" \
    >"$log" 2>&1 || status=$?
  local execs last cov ft corpus
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  echo "$t: execs ${execs:-?}, cov ${cov:-?}, ft ${ft:-?}, corpus ${corpus:-?}, exit $status" >&2
  [ "$status" -eq 0 ] || tail -n 40 "$log" >&2
  echo "$status" >"$dir/logs/$t.status"
}

# A fuzzer keeps one core busy: as many run at once as there are cores.
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "== $t: ${seconds} s" >&2
  rm -f "$dir/logs/$t.status"
  fuzz_one "$t" &
  running=$((running + 1))
done
wait

failed=()
for t in "${targets[@]}"; do
  [ "$(cat "$dir/logs/$t.status" 2>/dev/null)" = 0 ] || failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: crashes in ${failed[*]} (inputs in $dir/artifacts/)" >&2
  exit 1
fi
