#!/usr/bin/env python3
"""The tray icon toggles the real pop-up window: the shell's test program
under Xvfb with openbox on a 1920x1080 screen with a panel (trayer, its
strut reserving the top 24 rows), with a test StatusNotifierWatcher on the
private session bus. Activate near each edge places the 380x560 window 8
pixels below or above the point, centred on it, inside the work area; a
second Activate hides it; (0, 0) means the pointer's position. The menu's
"Open Framehold" shows the window, "Quit Framehold" ends the program.

    icon_window_test.py PATH/TO/shell_test_app

One monitor: GTK 3 counts only RandR monitors that have an output, and Xvfb
has one output. Monitors elsewhere than at the origin are the placement
table's part (placement_test.cpp).
"""
import subprocess
import sys

from sni_support import (Failures, Watcher, call, wait_until, window_state, GLib, Gio, ITEM_IFACE,
                         ITEM_PATH)

APP = sys.argv[1]
TITLE = "framehold-icon-window-test"
W, H, GAP, STRUT = 380, 560, 8, 24
f = Failures()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=20).stdout


def window():
    """(viewable, x, y, w, h) of the pop-up window, or None before it exists."""
    return window_state(TITLE)


def shown_at(want):
    got = []
    ok = wait_until(lambda: bool(got.append(window()) or got[-1] == (True, *want)), 10)
    return ok, got[-1]


def hidden():
    return wait_until(lambda: (window() or (False,))[0] is False, 10)


def activate(name, x, y):
    call(bus, name, ITEM_PATH, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (x, y)))


def menu(name):
    reply = call(bus, name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                 GLib.Variant("(iias)", (0, -1, ["label"])), "(u(ia{sv}av))")
    _, (_, _, children) = reply.unpack()
    return {child[1].get("label"): child[0] for child in children}


def click(name, item_id):
    call(bus, name, "/MenuBar", "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))


# (name, click point, pointer position for (0, 0), where the window goes)
CASES = [
    ("top right corner, under the panel", (1915, 3), None, (1920 - W, STRUT)),
    ("top left corner, under the panel", (2, 10), None, (0, STRUT)),
    ("top centre", (960, 12), None, (960 - W // 2, STRUT)),
    ("bottom right corner", (1919, 1079), None, (1920 - W, 1079 - GAP - H)),
    ("bottom left corner", (4, 1076), None, (0, 1076 - GAP - H)),
    ("bottom centre", (960, 1070), None, (960 - W // 2, 1070 - GAP - H)),
    ("left edge, lower half", (3, 700), None, (0, 700 - GAP - H)),
    ("right edge, upper half", (1917, 400), None, (1920 - W, 400 + GAP)),
    ("(0, 0): the pointer, upper half", (0, 0), (1500, 300), (1500 - W // 2, 300 + GAP)),
    ("(0, 0): the pointer, lower half", (0, 0), (500, 900), (500 - W // 2, 900 - GAP - H)),
]

tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                         "--height", str(STRUT), "--SetDockType", "true", "--SetPartialStrut",
                         "true", "--transparent", "false"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
watcher = Watcher()
app = subprocess.Popen([APP, "--id", "org.framehold.IconWindowTest", "--title", TITLE],
                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
name = f"org.kde.StatusNotifierItem-{app.pid}-1"
try:
    if f.check("the item registers", wait_until(lambda: watcher.registered(name), 20)):
        f.check("the window starts hidden", not (window() or (False,))[0])
        for label, (x, y), pointer, (wx, wy) in CASES:
            if pointer:
                sh("xdotool", "mousemove", str(pointer[0]), str(pointer[1]))
            activate(name, x, y)
            ok, got = shown_at((wx, wy, W, H))
            f.check(f"{label}: shown at {wx},{wy}", ok, repr(got))
            activate(name, x, y)
            f.check(f"{label}: a second Activate hides it", hidden(), repr(window()))

        items = menu(name)
        click(name, items.get("Open Framehold", -1))
        f.check("Open Framehold shows the window",
                wait_until(lambda: (window() or (False,))[0] is True))
        click(name, items.get("Quit Framehold", -1))
        f.check("Quit Framehold ends the program", wait_until(lambda: app.poll() == 0, 10),
                repr(app.poll()))
finally:
    if app.poll() is None:
        app.terminate()
    app.wait(10)
    watcher.stop()
    tray.terminate()
    tray.wait(10)

if f.items:
    sys.exit(1)
print("ok")
