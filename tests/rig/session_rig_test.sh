#!/usr/bin/env bash
# The session rig on a desktop's services: what the bus starts sees the
# session's environment and its display, and mounts made under the runtime
# folder (the document portal's FUSE file system, where it is installed) end
# with the session instead of failing its clean-up.
#
#   session_rig_test.sh REPO
set -uo pipefail
repo=${1:?repository root}
session=$repo/scripts/with-session.sh
x11=$repo/scripts/with-x11.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# 1. A service the bus starts gets the session's variables and the display
#    that with-x11 made. The probe service only writes its environment: the
#    activation itself then fails, which does not matter here.
#    The bus reads service files from XDG_DATA_HOME, which the rig passes on.
mkdir -p "$work/data/dbus-1/services"
printf '[D-BUS Service]\nName=org.framehold.RigProbe\nExec=/bin/sh -c "env > %s/probe.env"\n' \
  "$work" >"$work/data/dbus-1/services/org.framehold.RigProbe.service"
cat >"$work/probe.sh" <<'PROBE'
dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
  /org/freedesktop/DBus org.freedesktop.DBus.StartServiceByName \
  string:org.framehold.RigProbe uint32:0 >/dev/null 2>&1
for _ in $(seq 100); do [ -s "$1/probe.env" ] && break; sleep 0.05; done
{
  echo "display=$DISPLAY"
  echo "home=$HOME"
  echo "runtime=$XDG_RUNTIME_DIR"
  echo "--"
  cat "$1/probe.env"
} >"$1/activation.txt"
PROBE
XDG_DATA_HOME="$work/data" "$session" "$x11" -- bash "$work/probe.sh" "$work" \
  2>"$work/activation.err" || fail "activation probe: exit $? ($(tail -3 "$work/activation.err"))"
if [ -s "$work/activation.txt" ]; then
  want() { sed -n "s/^$1=//p" "$work/activation.txt" | head -1; }
  got() { sed -n '/^--$/,$p' "$work/activation.txt" | sed -n "s/^$1=//p" | head -1; }
  for pair in DISPLAY:display HOME:home XDG_RUNTIME_DIR:runtime; do
    name=${pair%%:*} key=${pair#*:}
    [ -n "$(want "$key")" ] && [ "$(got "$name")" = "$(want "$key")" ] ||
      fail "activated service: $name is '$(got "$name")', the session's is '$(want "$key")'"
  done
else
  fail "activation probe: no report"
fi

# 2. Mounts left under the runtime folder: the command's status comes back
#    and nothing of the session stays. The document portal's mount comes
#    and goes with its process, so a mount that stays (tmpfs, as root)
#    makes the case certain; each run is repeated, as the portal's exit
#    races the clean-up.
cat >"$work/mounts.sh" <<'MOUNTS'
printf '%s\n' "$(dirname "$XDG_RUNTIME_DIR")" >>"$1"
if [ -e /usr/share/dbus-1/services/org.freedesktop.portal.Documents.service ]; then
  gdbus call --session --dest org.freedesktop.portal.Documents \
    --object-path /org/freedesktop/portal/documents \
    --method org.freedesktop.portal.Documents.GetMountPoint >/dev/null ||
    echo "document portal did not answer" >&2
fi
if [ "$(id -u)" = 0 ]; then
  mkdir -p "$XDG_RUNTIME_DIR/stays"
  mount -t tmpfs framehold-rig-test "$XDG_RUNTIME_DIR/stays" || echo "no tmpfs mount" >&2
fi
exit 3
MOUNTS
for run in 1 2 3 4; do
  "$session" bash "$work/mounts.sh" "$work/sessions.txt" 2>"$work/mounts.err"
  status=$?
  [ $status -eq 3 ] || fail "mounts, run $run: exit $status, not the command's 3 ($(grep -v dbus-daemon "$work/mounts.err" | tail -3))"
done
while IFS= read -r dir; do
  [ -e "$dir" ] && fail "session folder $dir is left behind"
  grep -q " $dir/" /proc/self/mountinfo && fail "a mount under $dir is left behind"
done <"$work/sessions.txt"

[ $failures -eq 0 ] && echo "session rig: all passed"
[ $failures -eq 0 ]
