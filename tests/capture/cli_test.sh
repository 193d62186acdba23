#!/usr/bin/env bash
# framehold-cli window, game and capture end to end, under openbox on the
# four-monitor layout of capture_x11_test.cpp (primary P at root (200, 300)).
#   cli_test.sh FRAMEHOLD_CLI FH_TESTWIN
# The reference pixels come from ImageMagick's import, which reads the
# screen through Xlib on its own.
set -euo pipefail
cli=$1
testwin=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for fd in "${fds[@]}"; do eval "exec $fd>&-"; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
fds=()
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Starts a window and waits for "ready"; its id lands in $win. Its stdin
# stays open until the script ends (so no command substitution around this).
win=
windows=0
window() {
  windows=$((windows + 1))
  local fifo_in="$work/in.$windows" fifo_out="$work/out.$windows"
  mkfifo "$fifo_in" "$fifo_out"
  "$testwin" "$@" <"$fifo_in" >"$fifo_out" &
  pids+=($!)
  local fd_in fd_out
  exec {fd_in}>"$fifo_in" {fd_out}<"$fifo_out"
  fds+=("$fd_in" "$fd_out")
  local line
  read -r line <&"$fd_out"
  case "$line" in ready*) win=${line#ready } ;; *) echo "window did not start: $line" >&2; exit 1 ;; esac
}

json() {  # json FILE KEY
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2"
}

# Patterns on every monitor, then the game on the monitor right of the primary.
window --override --pattern 1 --geometry 800x600+200+300
window --override --pattern 2 --geometry 640x300+200+0
window --override --pattern 3 --geometry 400x600+1000+300
window --override --pattern 4 --geometry 200x400+0+300
window --title "Tower Run | Season 2 - beta" --class Tower --geometry 200x150+1100+700
window --title "Starfall Odyssey — Main Menu" --class Starfall --geometry 200x100+1050+400
game=$win

# window: the frontmost window's names and its frame's centre, global space.
"$cli" window >"$work/window.json"
[ "$(json "$work/window.json" title)" = "Starfall Odyssey — Main Menu" ] || fail "window title"
[ "$(json "$work/window.json" app)" = "Starfall" ] || fail "window app"
[ "$(json "$work/window.json" game)" = "Starfall Odyssey" ] || fail "window game"
# The frame is the client's parent, which openbox puts right below the root.
frame=$(xwininfo -children -id "$game" | awk '/Parent window id/ { print $4 }')
geo=$(xwininfo -id "$frame")
fx=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$geo")
fy=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$geo")
fw=$(awk '/Width:/ { print $2 }' <<<"$geo")
fh=$(awk '/Height:/ { print $2 }' <<<"$geo")
want_x=$(python3 -c "print(int($fx - 200 + $fw * 0.5))")
want_y=$(python3 -c "print(int($fy - 300 + $fh * 0.5))")
[ "$(json "$work/window.json" x)" = "$want_x" ] || fail "window x $(json "$work/window.json" x), want $want_x"
[ "$(json "$work/window.json" y)" = "$want_y" ] || fail "window y $(json "$work/window.json" y), want $want_y"
head -c 9 "$work/window.json" | grep -q '^{"title"' || fail "window keys out of order"

# capture: by default the display under the frontmost window, into a file
# named after the local time; pixel for pixel what is on that monitor.
mkdir "$work/cwd"
(cd "$work/cwd" && "$cli" capture >"$work/capture.json" && "$cli" capture >"$work/capture2.json")
file=$(json "$work/capture.json" file)
[[ "$file" =~ ^framehold-[0-9]{8}-[0-9]{6}\.png$ ]] || fail "capture file name $file"
[ "$(json "$work/capture2.json" file)" != "$file" ] || fail "second capture overwrote the first"
[ "$(json "$work/capture.json" width)" = 400 ] || fail "capture width"
[ "$(json "$work/capture.json" height)" = 600 ] || fail "capture height"
[ "$(json "$work/capture.json" bytes)" = "$(stat -c %s "$work/cwd/$file")" ] || fail "capture bytes"
pngcheck -q "$work/cwd/$file" >/dev/null || fail "pngcheck"
import -window root -crop 400x600+1000+300 +repage "png24:$work/ref.png"
diff=$(compare -metric AE "$work/cwd/$file" "$work/ref.png" null: 2>&1 || true)
[ "$diff" = 0 ] || fail "capture differs from the screen in $diff pixels"

# --at and -o -: the monitor left of the primary to standard output, the
# JSON on standard error.
"$cli" capture --at=-100,10 -o - >"$work/left.png" 2>"$work/left.json"
[ "$(json "$work/left.json" width)" = 200 ] || fail "left width"
[ "$(json "$work/left.json" file)" = - ] || fail "left file"
import -window root -crop 200x400+0+300 +repage "png24:$work/ref-left.png"
diff=$(compare -metric AE "$work/left.png" "$work/ref-left.png" null: 2>&1 || true)
[ "$diff" = 0 ] || fail "left capture differs in $diff pixels"

# Usage errors exit 2, failures 1 with the reason alone.
for bad in "--at 1" "--at 1,2,3" "--at x,1" "extra"; do
  set +e
  # shellcheck disable=SC2086
  "$cli" capture $bad >/dev/null 2>&1
  rc=$?
  set -e
  [ $rc = 2 ] || fail "capture $bad exited $rc, want 2"
done
set +e
err=$("$cli" capture --at 0,0 -o "$work/no/such/dir.png" 2>&1 >/dev/null)
rc=$?
set -e
[ $rc = 1 ] || fail "unwritable file exited $rc"
[[ "$err" == "create $work/no/such/dir.png: No such file or directory" ]] || fail "error text: $err"

# game: one line, either text may be missing.
check_game() {  # want, args...
  local want=$1
  shift
  local got
  got=$("$cli" game "$@")
  [ "$got" = "$want" ] || fail "game $* gave '$got', want '$want'"
}
check_game "Quest – Part 1" --title "Quest – Part 1 — Night" --app Quest
check_game "Mahjong" --title "" --app "Mahjong - Deluxe"
check_game "Chess" --app "  Chess  "
check_game ""
for cmd in window game capture; do
  "$cli" "$cmd" --help | grep -q "usage: framehold-cli $cmd" || fail "$cmd --help"
done

[ $failures = 0 ] || exit 1
echo "cli_test: all checks passed"
