#!/usr/bin/env python3
"""The desktop shell's idle cost and show latency, against Flameshot's tray daemon.

    scripts/with-session.sh scripts/with-x11.sh --wm -- \\
        python3 bench/shell.py BUILD/tests/shell/shell_test_app [SECONDS] [SHOWS]

(a) Idle: the shell is shown once (its web view created and the page
    loaded), hidden, and left past its grace period (shortened to 2 s here)
    so that the view is released. Then, over SECONDS (default 20): PSS summed
    over the whole process tree, CPU ticks (utime + stime of every process
    in the tree) and context switches (wake-ups). Flameshot's tray daemon
    (`flameshot`, Debian's package) is started the same way in the same
    session and measured the same way.
(b) Show latency, from the show request (what a click on the tray icon or a
    second launch does): cold, the view released, to the page reporting its
    state through the bridge (WebKit's processes start and the page loads);
    warm, the view alive, to the page reporting that it shows again (its
    visibilitychange event; the state it shows is already there).
    Median and worst of SHOWS (default 9) each.
"""
import json
import os
import queue
import statistics
import subprocess
import sys
import threading
import time

APP = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
SHOWS = int(sys.argv[3]) if len(sys.argv) > 3 else 9
GRACE = 2.0
TICK = os.sysconf("SC_CLK_TCK")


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


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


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


def idle_cost(pid, seconds):
    pids = tree(pid)
    ticks0, sw0 = cpu_ticks(pids), switches(pids)
    samples = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        samples.append(pss_kib(tree(pid)))
        time.sleep(min(1.0, max(0.0, end - time.monotonic())))
    pids = tree(pid)
    return {"pss_mib": statistics.median(samples) / 1024, "processes": len(pids),
            "ticks": cpu_ticks(pids) - ticks0, "switches": switch_delta(sw0, switches(pids))}


class Shell:
    def __init__(self):
        env = dict(os.environ, FRAMEHOLD_VIEW_GRACE_SECONDS=str(GRACE), NO_AT_BRIDGE="1")
        self.proc = subprocess.Popen(
            [APP, "--id", f"org.framehold.Bench.p{os.getpid()}", "--url", "/state.html",
             "--title", "framehold-shell-test"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            ev = json.loads(line)
            ev["at"] = time.monotonic()
            self.events.put(ev)

    def send(self, cmd):
        self.proc.stdin.write((cmd + "\n").encode())
        self.proc.stdin.flush()

    def wait(self, pred, timeout=30):
        end = time.monotonic() + timeout
        while True:
            ev = self.events.get(timeout=max(0.001, end - time.monotonic()))
            if pred(ev):
                return ev

    def show_to_state(self):
        """Seconds from the show request to the page's state report."""
        while not self.events.empty():  # reports of an earlier show
            self.events.get_nowait()
        start = time.monotonic()
        self.send("show")
        ev = self.wait(lambda e: e.get("event") == "page" and e["data"].get("kind") == "state")
        return ev["at"] - start

    def hide(self):
        self.send("hide")
        self.wait(lambda e: e.get("event") == "done" and e["command"] == "hide")

    def web_processes(self):
        return [p for p in tree(self.proc.pid)[1:]]

    def released(self, timeout=30):
        end = time.monotonic() + timeout
        while self.web_processes() and time.monotonic() < end:
            time.sleep(0.05)
        return not self.web_processes()

    def quit(self):
        self.send("quit")
        self.proc.wait(timeout=30)


def main():
    shell = Shell()
    try:
        cold, warm = [], []
        for _ in range(SHOWS):
            if not shell.released():
                sys.exit("the web view was not released")
            cold.append(shell.show_to_state())
            # Let the page settle, then hide and show within the grace period.
            time.sleep(0.5)
            shell.hide()
            time.sleep(0.5)
            warm.append(shell.show_to_state())
            shell.hide()
        time.sleep(GRACE + 0.5)
        if not shell.released():
            sys.exit("the web view was not released")
        ours = idle_cost(shell.proc.pid, SECONDS)
    finally:
        shell.quit()

    peer = subprocess.Popen(["flameshot"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(5)  # started, tray icon requested, settled
        theirs = idle_cost(peer.pid, SECONDS)
    finally:
        peer.terminate()
        peer.wait(timeout=30)

    ms = lambda xs: f"median {statistics.median(xs) * 1000:.1f} ms, worst {max(xs) * 1000:.1f} ms"
    print(f"idle over {SECONDS:.0f} s, window hidden past the grace period:")
    for name, r in (("framehold shell", ours), ("flameshot", theirs)):
        print(f"  {name:16} PSS {r['pss_mib']:.1f} MiB in {r['processes']} process(es), "
              f"{r['ticks']} CPU ticks, {r['switches']} context switches")
    print(f"  ratio PSS {ours['pss_mib'] / theirs['pss_mib']:.2f}")
    print(f"show to the page's state, {SHOWS} shows: cold {ms(cold)}; warm {ms(warm)}")


if __name__ == "__main__":
    main()
