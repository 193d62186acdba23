#!/usr/bin/env python3
"""framehold's idle cost and show latency, against Flameshot's tray daemon.

    scripts/with-session.sh scripts/with-x11.sh --wm -- \\
        /usr/bin/python3 bench/shell.py BUILD/bench/shell/framehold \\
            BUILD/cmd/framehold-cli/framehold-cli [SECONDS] [SHOWS]

The program is framehold itself with its own page (the bench build takes the
service base URL from FRAMEHOLD_TEST_SERVER_URL); an API key is stored first
(`framehold-cli config set-key`), and this script answers the service's
requests on loopback. A test StatusNotifierWatcher runs in this process; the
tray icon registers with it and is clicked by calling its Activate, as a
panel does. Flameshot's tray daemon (`flameshot`, Debian's package) is
started afterwards in the same session, with the same watcher.

(a) Idle: framehold is shown and hidden, and left past its grace period
    (shortened to 2 s here) so that its page process (and WebKit's
    processes with it) ends, and 15 s more for what the end leaves to
    finish (idle worker threads end). Then, over
    SECONDS (default 20): PSS (and RSS) summed over the whole process tree,
    CPU ticks
    (utime + stime of every process in the tree) and context switches
    (wake-ups, by thread). Flameshot is measured the same way.
(b) Show latency, from Activate: cold, the page process ended, to the
    page's usage request, which the page sends as soon as it has shown the
    state it asked for first (the page process and WebKit's processes
    start, the page loads, asks the service for its state over the bridge
    and shows it); warm, the page alive with its state, to the window being
    mapped (X MapNotify).
    Median and worst of SHOWS (default 9) each.
"""
import http.server
import os
import queue
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "shell"))
from sni_support import (ITEM_IFACE, ITEM_PATH, GLib, Watcher, call,  # noqa: E402
                         new_connection, wait_until)

APP, CLI = sys.argv[1:3]
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
SHOWS = int(sys.argv[4]) if len(sys.argv) > 4 else 9
GRACE = 2.0
SETTLE = 15.0  # after the release: WebKit's allocator hands memory back, idle threads end


def tree(pid):
    """pid and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def memory_kib(pids):
    """PSS and RSS, summed."""
    pss = rss = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


def cpu_ticks(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total


def switches(pids):
    """Context switches so far, by thread."""
    out = {}
    for p in pids:
        try:
            for tid in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{tid}/status") as f:
                    out[(p, tid)] = sum(int(line.split()[1]) for line in f
                                        if line.startswith(("voluntary_ctxt_switches",
                                                            "nonvoluntary_ctxt_switches")))
        except OSError:
            pass
    return out


def switch_delta(before, after):
    # Threads that ended meanwhile are left out; new ones count in full.
    return sum(n - before.get(key, 0) for key, n in after.items())


def pause(seconds):
    """Sleeps with the watcher answering."""
    wait_until(lambda: False, seconds)


def idle_cost(pid, seconds):
    pids = tree(pid)
    ticks0, sw0 = cpu_ticks(pids), switches(pids)
    samples = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        samples.append(memory_kib(tree(pid)))
        pause(min(1.0, max(0.0, end - time.monotonic())))
    pids = tree(pid)
    return {"pss_mib": statistics.median(s[0] for s in samples) / 1024,
            "rss_mib": statistics.median(s[1] for s in samples) / 1024, "processes": len(pids),
            "ticks": cpu_ticks(pids) - ticks0, "switches": switch_delta(sw0, switches(pids))}


class Timed:
    """A queue of (what, monotonic time) from a reader thread."""

    def __init__(self):
        self.q = queue.Queue()

    def put(self, what):
        self.q.put((what, time.monotonic()))

    def drain(self):
        while not self.q.empty():
            self.q.get_nowait()

    def wait(self, what, timeout=30.0):
        got = []

        def seen():
            while not got and not self.q.empty():
                w, at = self.q.get_nowait()
                if w == what:
                    got.append(at)
            return bool(got)
        if not wait_until(seen, timeout):
            raise TimeoutError(f"no {what} in {timeout} s")
        return got[0]


class Service(http.server.BaseHTTPRequestHandler):
    """The media service's usage endpoint; every request is timed."""
    events = None

    def do_GET(self):
        Service.events.put(self.path)
        body = b'{"used": 1048576, "limit": 1073741824, "tier": "free", "allow_video": false}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class MapWatch:
    """Top-level windows mapped and unmapped, from xev on the root window."""

    def __init__(self, events):
        self.events = events
        self.proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                                     stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("MapNotify"):
                self.events.put("map")
            elif line.startswith("UnmapNotify"):
                self.events.put("unmap")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def main():
    events = Timed()
    Service.events = events
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}"

    env = dict(os.environ, FRAMEHOLD_VIEW_GRACE_SECONDS=str(GRACE), NO_AT_BRIDGE="1",
               FRAMEHOLD_TEST_SERVER_URL=url)
    subprocess.run([CLI, "config", "set-key"], input=b"bench-key\n", env=env, check=True,
                   timeout=60, stdout=subprocess.DEVNULL)

    watcher = Watcher()
    bus = new_connection()
    maps = MapWatch(events)
    fh = subprocess.Popen([APP], env=env, stderr=subprocess.DEVNULL)
    item = f"org.kde.StatusNotifierItem-{fh.pid}-1"

    def activate():
        events.drain()
        start = time.monotonic()
        call(bus, item, ITEM_PATH, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (200, 10)))
        return start

    def released(timeout=30):
        return wait_until(lambda: len(tree(fh.pid)) == 1, timeout)

    try:
        if not wait_until(lambda: watcher.registered(item), 30):
            sys.exit("framehold's tray icon did not register")
        cold, warm, cold_map = [], [], []
        for _ in range(SHOWS):
            if not released():
                sys.exit("the page process did not end")
            start = activate()
            mapped = events.wait("map")
            cold.append(events.wait("/v1/storage/usage") - start)
            cold_map.append(mapped - start)
            pause(0.5)
            activate()
            events.wait("unmap")
            pause(0.5)
            start = activate()
            warm.append(events.wait("map") - start)
            pause(0.5)
            activate()
            events.wait("unmap")
        pause(GRACE + 0.5)
        if not released():
            sys.exit("the page process did not end")
        pause(SETTLE)
        ours = idle_cost(fh.pid, SECONDS)
    finally:
        fh.terminate()
        fh.wait(timeout=30)

    peer = subprocess.Popen(["flameshot"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        pause(5)  # started, tray icon registered, settled
        peer_icon = any("flameshot" in s.lower() or str(peer.pid) in s for _, s in watcher.items)
        theirs = idle_cost(peer.pid, SECONDS)
    finally:
        peer.terminate()
        peer.wait(timeout=30)
        maps.stop()
        watcher.stop()
        server.shutdown()

    ms = lambda xs: f"median {statistics.median(xs) * 1000:.1f} ms, worst {max(xs) * 1000:.1f} ms"
    print(f"load average {' '.join(open('/proc/loadavg').read().split()[:3])}")
    print(f"idle over {SECONDS:.0f} s, window hidden past the grace period:")
    for name, r in (("framehold", ours), ("flameshot", theirs)):
        print(f"  {name:10} PSS {r['pss_mib']:.1f} MiB (RSS {r['rss_mib']:.1f} MiB) in "
              f"{r['processes']} process(es), "
              f"{r['ticks']} CPU ticks, {r['switches']} context switches")
    print(f"  ratio PSS {ours['pss_mib'] / theirs['pss_mib']:.2f},"
          f" RSS {ours['rss_mib'] / theirs['rss_mib']:.2f}"
          f" (flameshot's icon {'registered' if peer_icon else 'NOT registered'} with the watcher)")
    print(f"Activate, {SHOWS} shows:")
    print(f"  cold, to the page's first state: {ms(cold)} (window mapped: {ms(cold_map)})")
    print(f"  warm, to the window mapped:      {ms(warm)}")


if __name__ == "__main__":
    main()
