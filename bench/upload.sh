#!/usr/bin/env bash
# Upload benchmark: `framehold-cli upload` of a 10 MB file to the local media
# service against `curl -F` of the same file to the same service, measured in
# the same run, interleaved. Prints the median wall time of each and their
# ratio (framehold-cli / curl; below 1 means faster than curl).
#
#   bench/upload.sh [BUILD_DIR] [RUNS]     (defaults: build, 9)
#
# Needs framehold-cli and framehold-media built in BUILD_DIR, and curl.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-9}
cli=$build/cmd/framehold-cli/framehold-cli
media=$build/cmd/framehold-media/framehold-media
for bin in "$cli" "$media"; do
  [ -x "$bin" ] || { echo "upload.sh: $bin is not built" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "upload.sh: curl is not installed" >&2; exit 1; }

tmp=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

key=bench-$RANDOM$RANDOM
# A PNG signature followed by incompressible bytes: 10 MB in all.
{ printf '\211PNG\r\n\032\n'; head -c $((10 * 1024 * 1024 - 8)) /dev/urandom; } >"$tmp/shot.png"
printf 'Authorization: ApiKey %s\n' "$key" >"$tmp/auth-header"

mkfifo "$tmp/out"
FRAMEHOLD_MEDIA_API_KEY=$key "$media" --port 0 --data "$tmp/data" --limit $((1 << 40)) \
  >"$tmp/out" 2>"$tmp/server.log" &
server_pid=$!
read -r line <"$tmp/out"
url=${line#listening on }
case $url in http://127.0.0.1:*) ;; *) echo "upload.sh: server said: $line" >&2; exit 1 ;; esac

now_ns() { date +%s%N; }
run_cli() {
  FRAMEHOLD_API_KEY=$key "$cli" upload "$tmp/shot.png" --game Bench --server "$url" >/dev/null
}
run_curl() {
  curl -sS --fail -o /dev/null -H @"$tmp/auth-header" -F "file=@$tmp/shot.png" \
    -F game_name=Bench "$url/v1/media"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# One warm-up each (page cache, first connection), then interleaved rounds so
# that drift of the machine hits both sides alike.
run_cli
run_curl
: >"$tmp/cli.ns"
: >"$tmp/curl.ns"
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns); run_cli; t1=$(now_ns); echo $((t1 - t0)) >>"$tmp/cli.ns"
  t0=$(now_ns); run_curl; t1=$(now_ns); echo $((t1 - t0)) >>"$tmp/curl.ns"
done

cli_ms=$(median <"$tmp/cli.ns" | awk '{ printf "%.1f", $1 / 1e6 }')
curl_ms=$(median <"$tmp/curl.ns" | awk '{ printf "%.1f", $1 / 1e6 }')
ratio=$(awk -v a="$cli_ms" -v b="$curl_ms" 'BEGIN { printf "%.2f", a / b }')
echo "upload of a 10 MB file to framehold-media on loopback, median of $runs runs"
echo "framehold-cli upload: $cli_ms ms"
echo "curl -F:              $curl_ms ms"
echo "ratio framehold-cli / curl: $ratio"
