# What the headless desktop rigs (with-wayland.sh, with-kde.sh, with-gnome.sh) share: the
# ordinary account they run as, starting programs as that account, waiting
# for bus names, and taking everything down again. Sourced, not run.
#
# Desktops refuse root or misbehave under it, and CI runs as root: as root the
# rig runs the desktop and the command as the account RIG_USER (default
# framehold-rig, made on first use); as anyone else, as that user.

rig_user=${RIG_USER:-framehold-rig}
rig_pids=()
rig_buses=()
rig_dir=

rig_init() {  # rig_init NAME: makes the rig's folder and the account
  if [ "$(id -u)" -eq 0 ]; then
    if ! id -u "$rig_user" >/dev/null 2>&1; then
      useradd -m -s /bin/sh "$rig_user"
    fi
    rig_as=(setpriv --reuid="$rig_user" --regid="$rig_user" --init-groups env -i)
  else
    rig_user=$(id -un)
    rig_as=(env -i)
  fi
  # The folder is reachable by everyone (it holds what the account runs) but
  # only the account writes in it; the runtime folder is the account's alone.
  rig_dir=$(mktemp -d "/tmp/framehold-$1.XXXXXX")
  chmod 755 "$rig_dir"
  mkdir -p "$rig_dir/home/Pictures" "$rig_dir/rt" "$rig_dir/log"
  chmod 700 "$rig_dir/rt"
  chown -R "$rig_user" "$rig_dir"
  trap rig_cleanup EXIT
  trap 'exit 130' INT TERM
}

# rig_start LOG ENV... PROGRAM ARGS...: starts a program as the account in the
# background; ENV are KEY=VALUE words. setpriv and env exec, so the PID is
# the program's own.
rig_start() {
  local log=$1
  shift
  "${rig_as[@]}" "$@" >"$rig_dir/log/$log" 2>&1 &
  rig_pids+=($!)
}

rig_run() {  # rig_run ENV... PROGRAM ARGS...: runs it as the account, in the foreground
  "${rig_as[@]}" "$@"
}

# rig_wait SECONDS CMD...: polls CMD every 0.1 s until it succeeds.
rig_wait() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do
    "$@" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

rig_has_name() {  # rig_has_name ADDRESS NAME: whether a bus name has an owner
  rig_run DBUS_SESSION_BUS_ADDRESS="$1" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:"$2" 2>/dev/null | grep -q 'boolean true'
}

# rig_keyring ENV...: gnome-keyring's Secret Service on the session bus, its
# login keyring made and unlocked with a known password (as with-session.sh).
rig_keyring() {
  printf 'framehold-test\n' | "${rig_as[@]}" "$@" gnome-keyring-daemon --foreground --unlock \
    --components=secrets >"$rig_dir/log/gnome-keyring.log" 2>&1 &
  rig_pids+=($!)
  local bus
  for bus in "$@"; do case $bus in DBUS_SESSION_BUS_ADDRESS=*) bus=${bus#*=}; break ;; esac; done
  rig_wait 10 rig_has_name "$bus" org.freedesktop.secrets || rig_fail "gnome-keyring did not start"
}

rig_fail() {
  echo "$rig_name: $*" >&2
  for f in "$rig_dir"/log/*; do
    [ -s "$f" ] || continue
    echo "--- $(basename "$f") (last lines)" >&2
    tail -n 15 "$f" >&2
  done
  exit 1
}

# Every process the rig started and every descendant (Xwayland under the
# compositor, what the buses activated under them), deepest first, so
# nothing the desktop spawned outlives the rig.
rig_tree() {
  ps -eo pid=,ppid= | awk -v roots="$*" '
    { kids[$2] = kids[$2] " " $1 }
    function walk(p,   n, i, k) {
      n = split(kids[p], k, " ")
      for (i = 1; i <= n; i++) walk(k[i])
      print p
    }
    END { n = split(roots, r, " "); for (i = 1; i <= n; i++) walk(r[i]) }'
}

# The processes connected to a bus: what daemonized itself away from the
# rig's tree (gnome-keyring, a portal a service started) is still there.
rig_bus_peers() {  # rig_bus_peers ADDRESS
  rig_run DBUS_SESSION_BUS_ADDRESS="$1" /usr/bin/python3 -c '
from gi.repository import Gio, GLib
b = Gio.bus_get_sync(Gio.BusType.SESSION)
def call(m, a=None):
    return b.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", m, a, None, 0, 2000, None).unpack()[0]
for n in call("ListNames"):
    if n.startswith(":") and n != b.get_unique_name():
        try:
            print(call("GetConnectionUnixProcessID", GLib.Variant("(s)", (n,))))
        except GLib.Error:
            pass' 2>/dev/null
}

rig_cleanup() {
  local status=$?
  set +e
  trap - EXIT INT TERM
  local b peers=()
  for b in "${rig_buses[@]}"; do peers+=($(rig_bus_peers "$b")); done
  if [ ${#rig_pids[@]} -gt 0 ]; then
    local all
    all=$(rig_tree "${peers[@]}" "${rig_pids[@]}" | awk '!seen[$1]++')
    [ -n "$all" ] && kill $all 2>/dev/null
    for _ in $(seq 30); do
      all=$(for p in $all; do [ -d "/proc/$p" ] && echo "$p"; done)
      [ -z "$all" ] && break
      sleep 0.1
    done
    [ -n "$all" ] && kill -KILL $all 2>/dev/null
    wait 2>/dev/null
  fi
  if [ -n "$rig_dir" ] && [ -d "$rig_dir" ]; then
    # The document portal mounts a FUSE file system under the runtime
    # folder; rm would stop at it (or walk into it while it still answers).
    awk -v d="$rig_dir/" 'index($2, d) == 1 { print $2 }' /proc/self/mounts | sort -r |
      while read -r m; do fusermount -uz "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
    if [ -n "${RIG_KEEP:-}" ]; then
      echo "$rig_name: kept $rig_dir" >&2
    else
      rm -rf "$rig_dir"
    fi
  fi
  exit $status
}

# What the command inside sees besides the desktop's own variables: the
# rig's folder and the caller's FRAMEHOLD_*, RIG_* and sanitizer settings.
rig_passthrough() {
  local v
  echo "RIG_DIR=$rig_dir"
  while IFS= read -r v; do
    case $v in
      FRAMEHOLD_WAYLAND_USER=*) ;;
      FRAMEHOLD_*=* | RIG_*=* | ASAN_OPTIONS=* | UBSAN_OPTIONS=* | LSAN_OPTIONS=* | TSAN_OPTIONS=*)
        echo "$v" ;;
    esac
  done < <(env)
}
