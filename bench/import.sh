#!/usr/bin/env bash
# Import benchmark: `framehold-cli import` of a folder of generated
# screenshots into the local media service, against a shell loop of
# `curl -F` uploads of the same files into a second, empty service, and
# against the same import run a second time (everything already there).
# Prints files per second for each and the ratios.
#
#   bench/import.sh [BUILD_DIR] [FILES] [KIB]     (defaults: build, 500, 1024)
#
# Needs framehold-cli and framehold-media built in BUILD_DIR, and curl.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-500}
kib=${3:-1024}
cli=$build/cmd/framehold-cli/framehold-cli
media=$build/cmd/framehold-media/framehold-media
for bin in "$cli" "$media"; do
  [ -x "$bin" ] || { echo "import.sh: $bin is not built" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "import.sh: curl is not installed" >&2; exit 1; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

key=bench-$RANDOM$RANDOM
printf 'Authorization: ApiKey %s\n' "$key" >"$tmp/auth-header"

# Screenshots: a PNG signature and incompressible bytes, named the way Steam
# names them, in a game's folder.
mkdir -p "$tmp/shots/Bench Game"
for ((i = 0; i < files; i++)); do
  { printf '\211PNG\r\n\032\n'; head -c $((kib * 1024 - 8)) /dev/urandom; } \
    >"$tmp/shots/Bench Game/$(printf '20240101%06d_1.png' "$i")"
done

# Starts a media service with its own data folder; sets $url.
start_media() {
  local name=$1
  mkfifo "$tmp/$name.out"
  FRAMEHOLD_MEDIA_API_KEY=$key "$media" --port 0 --data "$tmp/$name" --limit $((1 << 40)) \
    >"$tmp/$name.out" 2>"$tmp/$name.log" &
  pids+=($!)
  local line
  read -r line <"$tmp/$name.out"
  url=${line#listening on }
  case $url in http://127.0.0.1:*) ;; *) echo "import.sh: server said: $line" >&2; exit 1 ;; esac
}
now_ns() { date +%s%N; }
rate() { awk -v n="$files" -v ns="$1" 'BEGIN { printf "%.1f", n / (ns / 1e9) }'; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }

start_media curl
t0=$(now_ns)
for f in "$tmp/shots/Bench Game"/*.png; do
  curl -sS --fail -o /dev/null -H @"$tmp/auth-header" -F "file=@$f" -F "game_name=Bench Game" \
    "$url/v1/media"
done
t1=$(now_ns)
curl_ns=$((t1 - t0))

start_media import
t0=$(now_ns)
FRAMEHOLD_API_KEY=$key "$cli" import "$tmp/shots" --server "$url" >"$tmp/first.jsonl"
t1=$(now_ns)
first_ns=$((t1 - t0))
t0=$(now_ns)
FRAMEHOLD_API_KEY=$key "$cli" import "$tmp/shots" --server "$url" >"$tmp/second.jsonl"
t1=$(now_ns)
second_ns=$((t1 - t0))

uploaded=$(tail -n 1 "$tmp/first.jsonl" | sed -E 's/.*"uploaded":([0-9]+).*/\1/')
again=$(tail -n 1 "$tmp/second.jsonl" | sed -E 's/.*"uploaded":([0-9]+).*/\1/')
[ "$uploaded" = "$files" ] || { echo "import.sh: first run uploaded $uploaded of $files" >&2; exit 1; }
[ "$again" = 0 ] || { echo "import.sh: second run uploaded $again" >&2; exit 1; }

echo "$files screenshots of $kib KiB into framehold-media on loopback"
echo "curl -F loop:         $(secs $curl_ns) s, $(rate $curl_ns) files/s"
echo "import (4 jobs):      $(secs $first_ns) s, $(rate $first_ns) files/s"
echo "import again:         $(secs $second_ns) s, $(rate $second_ns) files/s"
awk -v c="$curl_ns" -v f="$first_ns" -v s="$second_ns" 'BEGIN {
  printf "import / curl loop rate: %.2f\n", c / f
  printf "second run / first run time: %.3f\n", s / f
}'
