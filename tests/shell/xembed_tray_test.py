#!/usr/bin/env python3
"""The tray icon in an XEmbed tray (trayer) where no StatusNotifierWatcher
runs, under Xvfb with openbox and a private session bus:

- the icon docks in the tray, a left click activates with the middle of the
  icon's edge that faces the screen, the right-click menu opens and quits;
- a watcher that starts takes the icon over (it leaves the XEmbed tray), and
  when the watcher goes the icon docks again;
- a tray that starts after the program, at the bottom edge, gets the icon.

    xembed_tray_test.py PATH/TO/fh_status_icon_probe
"""
import subprocess
import sys
import time

from sni_support import Failures, Probe, Watcher, wait_until

PROBE = sys.argv[1]
f = Failures()


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=20).stdout


def start_tray(edge):
    return subprocess.Popen(["trayer", "--edge", edge, "--align", "right", "--widthtype",
                             "request", "--height", "24", "--SetDockType", "true",
                             "--transparent", "false"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(proc):
    proc.terminate()
    proc.wait(10)


def docked_icon():
    """The icon's window and its geometry (x, y, w, h) while it sits viewable
    in a tray, else None."""
    for wid in sh("xdotool", "search", "--onlyvisible", "--name", "^Framehold$").split():
        info = sh("xwininfo", "-id", wid)
        if "IsViewable" not in info:
            continue
        geo = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            geo[key] = value.strip()
        return wid, (int(geo["Absolute upper-left X"]), int(geo["Absolute upper-left Y"]),
                     int(geo["Width"]), int(geo["Height"]))
    return None


def wait_docked(timeout=10, still=0.5):
    """The docked icon once its place has held for `still` seconds: trayer
    sizes itself to its icons after one docks, which moves them (by 8 pixels
    once, on a loaded machine, between reading the place and clicking)."""
    seen = {"icon": None, "since": 0.0}

    def settled():
        icon = docked_icon()
        if icon != seen["icon"]:
            seen["icon"], seen["since"] = icon, time.monotonic()
        return icon is not None and time.monotonic() - seen["since"] >= still

    wait_until(settled, timeout)
    return seen["icon"]


def menu_choose(wid, downs, probe):
    """Opens the icon's menu and picks the entry `downs` rows down; the probe's
    line for it. Keys pressed before a slow menu has grabbed the keyboard go
    elsewhere, so a pick that reports nothing is closed and tried again."""
    for wait in (0.3, 1.0, 2.0):
        sh("xdotool", "mousemove", "--window", wid, "5", "5", "click", "3")
        wait_until(lambda: False, wait)
        sh("xdotool", "key", *(["Down"] * downs), "Return")
        line = probe.next_line(timeout=3.0)
        if line is not None:
            return line
        sh("xdotool", "key", "Escape")
    return None


tray = start_tray("top")
probe = Probe(PROBE)
try:
    f.check("probe ready", probe.next_line() == "ready")
    docked = wait_docked()
    if f.check("docks in the XEmbed tray", docked is not None):
        wid, (x, y, w, h) = docked
        sh("xdotool", "mousemove", "--window", wid, "3", "3", "click", "1")
        want = f"activate {x + w // 2} {y + h}"
        got = probe.next_line()
        f.check("left click activates below the icon (top panel)", got == want,
                f"{got!r}, want {want!r}")
        f.check("menu: Open Framehold", menu_choose(wid, 1, probe) == "open")

    # A watcher takes over; when it goes, the XEmbed icon comes back.
    watcher = Watcher()
    f.check("a watcher gets the item", wait_until(lambda: watcher.registered(probe.item_name)))
    f.check("the XEmbed icon leaves", wait_until(lambda: docked_icon() is None))
    watcher.stop()
    docked = wait_docked()
    f.check("the XEmbed icon returns when the watcher goes", docked is not None)

    # A tray that starts later, at the bottom edge.
    stop(tray)
    tray = start_tray("bottom")
    docked = wait_docked()
    if f.check("docks in a tray that starts later", docked is not None):
        wid, (x, y, w, h) = docked
        sh("xdotool", "mousemove", "--window", wid, "3", "3", "click", "1")
        want = f"activate {x + w // 2} {y}"
        got = probe.next_line()
        f.check("left click activates above the icon (bottom panel)", got == want,
                f"{got!r}, want {want!r}")
        f.check("menu: Quit Framehold", menu_choose(wid, 2, probe) == "quit")
        f.check("quit ends the program", wait_until(lambda: probe.proc.poll() == 0))
finally:
    probe.stop()
    stop(tray)

if f.items:
    sys.exit(1)
print("ok")
