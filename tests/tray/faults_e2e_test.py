#!/usr/bin/env python3
"""framehold on a bad day: a second launch and an X server that goes away.

Runs inside scripts/with-session.sh (its own HOME, D-Bus and gnome-keyring),
with an X server of its own that it can stop:

    faults_e2e_test.py FRAMEHOLD FRAMEHOLD_CLI

The media service is a socket that takes connections and never answers, so
that an upload stays in flight.
"""
import os
import re
import socket
import subprocess
import sys
import time

from e2e_support import PATIENCE, Rig, run

FRAMEHOLD, CLI = sys.argv[1:3]
LOG_LINE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")
COMBO = "ctrl+shift+f"  # what the stand-in page sets when the window shows


def start_x(rig):
    """Xvfb on a free display number; returns (process, display)."""
    for n in range(70, 200):
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        x = rig.start(["Xvfb", f":{n}", "-noreset", "-nolisten", "tcp"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            rig.wait_for("the X server", lambda: os.path.exists(f"/tmp/.X11-unix/X{n}")
                         or x.poll() is not None, patience=20)
        except TimeoutError:
            pass
        if x.poll() is None:
            return x, f":{n}"
    raise RuntimeError("no free X display")


def main(rig):
    check, start, wait_for, env = rig.check, rig.start, rig.wait_for, rig.env
    rig.cli_run("config", "set-key", stdin="fault-key\n")
    rig.cli_run("config", "set-shortcut", COMBO)

    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    silent.settimeout(0.5)
    env["FRAMEHOLD_TEST_SERVER_URL"] = "http://127.0.0.1:%d" % silent.getsockname()[1]

    # The stand-in page tells through OpenPage when it has run: the stand-in
    # browser notes the URLs.
    opened = os.path.join(rig.tmp, "opened")
    rig.register_browser(f'echo "$1" >> {opened}\n')

    x, display = start_x(rig)
    env["DISPLAY"] = display
    log_path = os.path.join(rig.tmp, "framehold.log")
    fh = start([FRAMEHOLD], env=env, stderr=open(log_path, "w"))
    wait_for("framehold on the session bus", rig.owns_bus_name)

    # A second launch only asks the running instance to show its window: it
    # reads no credential store and grabs no key, so it has nothing to log.
    again = subprocess.run([FRAMEHOLD], env=env, capture_output=True, text=True, timeout=PATIENCE)
    check("second launch returns 0", again.returncode == 0, again.stderr)
    check("second launch logs nothing", again.stderr == "", again.stderr)
    # The page is up (and WebKit's processes with it, which would otherwise
    # write GTK's own complaint to the log if they started after the X
    # server went away).
    wait_for("the page",
             lambda: os.path.exists(opened) and "/e2e/configured" in open(opened).read())

    # A capture whose upload is in flight to the silent service. Presses are
    # repeated until the engine (which loads the key off the main thread)
    # listens.
    held = []

    def upload_in_flight():
        subprocess.run(["xdotool", "key", COMBO], env=env, timeout=30)
        try:
            conn, _ = silent.accept()
        except socket.timeout:
            return False
        held.append(conn)
        return True

    wait_for("an upload to the silent service", upload_in_flight)

    # The X server goes away: one line says so, the upload in flight gets its
    # bounded time and is logged as abandoned, and the program ends with 1.
    x.kill()
    x.wait()
    try:
        status = fh.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        check("framehold ends after the X server went away", False, "still running")
        return
    lines = open(log_path).read().splitlines()
    check("exit status 1", status == 1, f"exit {status}: {lines}")
    check("log lines are log lines", all(LOG_LINE.match(line) for line in lines), lines)
    check("the log says the X server went away",
          any("the X server went away" in line for line in lines), lines)
    check("the abandoned upload is logged",
          any("abandoned at exit" in line and "upload attempt 1 of 3" in line for line in lines),
          lines)
    for conn in held:
        conn.close()


run(Rig(CLI), main, "framehold faults end to end: all checks passed")
