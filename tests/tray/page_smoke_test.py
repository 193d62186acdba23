#!/usr/bin/env python3
"""framehold with its real page, as a user meets it.

Runs inside scripts/with-session.sh (its own HOME, D-Bus and gnome-keyring)
and scripts/with-x11.sh --wm (Xvfb and openbox):

    page_smoke_test.py FRAMEHOLD FRAMEHOLD_MEDIA FRAMEHOLD_CLI OUT_DIR

FRAMEHOLD is the program with its own page, built to take the service URL
from FRAMEHOLD_TEST_SERVER_URL. An API key in the keyring and a shortcut in
the configuration are stored before it starts, so the service loads them.
A test StatusNotifierWatcher takes the tray icon; its Activate shows the
pop-up. The page has no way in from outside, so the test reads it from
screenshots (kept in OUT_DIR: look at them) and from the configuration file
that the page's SetShortcut writes: the status dot turns to the "ok" colour
and the counters show digits once the service's state has arrived, and a
combination pressed (XTest) in the shortcut field ends up in the file.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))

import gi  # noqa: E402

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

from e2e_support import Rig, run, xdotool  # noqa: E402
from sni_support import ITEM_IFACE, ITEM_PATH, Watcher, call  # noqa: E402

FRAMEHOLD, MEDIA, CLI, OUT = sys.argv[1:5]
KEY = "smoke-key"
WIDTH, HEIGHT = 380, 560

# Where the page puts things in its 380x560 window (its style sheet: 18 px
# of padding, an 18 px header, 14 px between blocks, blocks led by a 1 px
# rule, 14 px of padding and a 10 px heading 12 px above their content).
DOT = (16, 20, 28, 34)  # x0, y0, x1, y1 around the 7 px status dot
COUNTERS = [(18 + i * 117, 84, 18 + i * 117 + 60, 112) for i in range(3)]
SHORTCUT_FIELD = (100, 210)  # inside the field of the second block
FIELD = (20, 197, 280, 224)
QUIT = (320, 535)  # the footer's ghost button, bottom right
OK_COLOURS = [(0x4F, 0x7A, 0x52), (0x7F, 0xA8, 0x82)]  # light, dark


def turn_main_context():
    # The test watcher answers the tray icon only while this turns.
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


class Shot:
    def __init__(self, path):
        pb = GdkPixbuf.Pixbuf.new_from_file(path)
        self.w, self.h, self.n = pb.get_width(), pb.get_height(), pb.get_n_channels()
        self.stride, self.data = pb.get_rowstride(), pb.get_pixels()

    def px(self, x, y):
        i = y * self.stride + x * self.n
        return tuple(self.data[i:i + 3])

    def region(self, box):
        x0, y0, x1, y1 = box
        return [[self.px(x, y) for x in range(x0, x1)] for y in range(y0, y1)]

    def has_colour(self, box, colours, tolerance=24):
        return any(sum(abs(a - b) for a, b in zip(p, c)) <= tolerance
                   for row in self.region(box) for p in row for c in colours)

    def inked_rows(self, box):
        """Rows of box holding a pixel far from the page's background: a
        digit spans most of a counter's line, a dash two or three rows."""
        bg = self.px(4, self.h // 2)
        return sum(any(sum(abs(a - b) for a, b in zip(p, bg)) > 200 for p in row)
                   for row in self.region(box))


def main(rig):
    check, wait_for, env = rig.check, rig.wait_for, rig.env
    os.makedirs(OUT, exist_ok=True)

    url = rig.start_media(MEDIA, KEY)
    env["FRAMEHOLD_TEST_SERVER_URL"] = url

    # What the service loads when it starts.
    rig.cli_run("config", "set-key", stdin=KEY + "\n")
    rig.cli_run("config", "set-shortcut", "ctrl+alt+p")
    config_path = rig.cli_config()["path"]

    watcher = Watcher()
    fh_log = os.path.join(rig.tmp, "framehold.log")
    fh = rig.start([FRAMEHOLD], env=env, stderr=open(fh_log, "w"))

    def log_tail():
        return open(fh_log).read()[-4000:]

    item = f"org.kde.StatusNotifierItem-{fh.pid}-1"
    try:
        wait_for("the tray icon at the watcher", lambda: watcher.registered(item))
        check("hidden at start", not rig.visible_popups(), rig.visible_popups())

        # A click on the icon near the top of the screen.
        call(watcher.conn, item, ITEM_PATH, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (400, 0)))
        win = wait_for("the pop-up to show", rig.visible_popups)[0]
        geo = dict(line.split("=", 1) for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", win], capture_output=True, text=True,
            timeout=30, check=True).stdout.split())
        check("window size", (int(geo["WIDTH"]), int(geo["HEIGHT"])) == (WIDTH, HEIGHT), geo)

        def shoot(name):
            path = os.path.join(OUT, name + ".png")
            subprocess.run(["import", "-window", win, path], check=True, timeout=30,
                           capture_output=True)
            return Shot(path)

        # The service's state has arrived when the dot shows "ok" (a key, no
        # error) and the counters hold digits instead of dashes.
        def configured():
            s = shoot("configured")
            return s if (s.has_colour(DOT, OK_COLOURS)
                         and all(s.inked_rows(box) >= 10 for box in COUNTERS)) else None
        try:
            before = wait_for("the service's state on the page", configured, patience=30)
        except TimeoutError as e:
            check("state shown", False, f"{e}; see {OUT}/configured.png")
            before = Shot(os.path.join(OUT, "configured.png"))

        # Click the shortcut field and press a combination in it.
        xdotool("mousemove", "--window", win, str(SHORTCUT_FIELD[0]), str(SHORTCUT_FIELD[1]),
                "click", "1")

        def active():
            out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True,
                                 timeout=30)
            return out.stdout.strip() == win
        wait_for("the pop-up to have the focus", active, patience=10)
        xdotool("key", "ctrl+shift+k")

        def stored():
            try:
                with open(config_path) as f:
                    return json.load(f).get("shortcut") == "ctrl+shift+k"
            except (OSError, ValueError):
                return False
        try:
            wait_for("ctrl+shift+k in the configuration file", stored, patience=30)
        except TimeoutError as e:
            check("SetShortcut from key presses", False,
                  f"{e}: {open(config_path).read()!r}; see {OUT}/shortcut.png")
        check("the CLI reads it", rig.cli_config().get("shortcut") == "ctrl+shift+k")

        # The field shows the new combination (ctrl+alt+p before).
        wait_for("the shortcut field to change",
                 lambda: shoot("shortcut").region(FIELD) != before.region(FIELD), patience=10)
        check("still visible", win in rig.visible_popups())

        # Quit in the footer ends the program.
        xdotool("mousemove", "--window", win, str(QUIT[0]), str(QUIT[1]), "click", "1")
        try:
            status = fh.wait(timeout=30)
            check("quit ends with status 0", status == 0, f"exit {status}\n{log_tail()}")
        except subprocess.TimeoutExpired:
            check("Quit ends the program", False, "still running")
    finally:
        if rig.failures:
            print(f"framehold's standard error:\n{log_tail()}", file=sys.stderr)
        watcher.stop()


run(Rig(CLI, poll=turn_main_context), main, "framehold's page: all checks passed")
