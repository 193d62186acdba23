#!/usr/bin/env python3
"""The tray icon as a StatusNotifierItem, against a test watcher on the
private session bus of scripts/with-session.sh, under Xvfb:

- registration with a watcher that runs first, and with one that starts
  after the program;
- the item's properties and its pixmaps;
- Activate with a point and with (0, 0) reaches the program;
- the dbusmenu menu: its two items, "Open Framehold" and "Quit Framehold";
  ContextMenu shows the same two items;
- a restarted watcher gets the item again;
- the symbolic icon's name, once the icon is installed in a theme.

    sni_watcher_test.py PATH/TO/fh_status_icon_probe PATH/TO/SYMBOLIC.svg
"""
import os
import shutil
import subprocess
import sys
import tempfile

from sni_support import (ITEM_IFACE, ITEM_PATH, Failures, Gio, GLib, Probe, Watcher, call,
                         wait_until)

PROBE = sys.argv[1]
SYMBOLIC_SVG = sys.argv[2]
f = Failures()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def props(name):
    reply = call(bus, name, ITEM_PATH, "org.freedesktop.DBus.Properties", "GetAll",
                 GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")
    return reply.unpack()[0]


def check_properties(name):
    p = props(name)
    for key, want in [("Category", "ApplicationStatus"), ("Id", "Framehold"),
                      ("Title", "Framehold"), ("Status", "Active"), ("ItemIsMenu", False),
                      ("Menu", "/MenuBar")]:
        f.check(f"property {key}", p.get(key) == want, f"{p.get(key)!r}, want {want!r}")
    tooltip = p.get("ToolTip")
    f.check("ToolTip", tooltip is not None and tooltip[2] == "Framehold", repr(tooltip))
    # Not installed here: no theme has the symbolic icon, so the item names
    # none and hosts take the pixmaps.
    f.check("IconName empty while not installed", p.get("IconName") == "", repr(p.get("IconName")))
    pixmaps = p.get("IconPixmap") or []
    sizes = [(w, h) for w, h, _ in pixmaps]
    f.check("IconPixmap sizes", sizes == [(22, 22), (44, 44), (88, 88)], repr(sizes))
    for w, h, data in pixmaps:
        data = bytes(data)
        f.check(f"IconPixmap {w} length", len(data) == w * h * 4, str(len(data)))
        # ARGB in network byte order: alpha first. The corner lies outside
        # the ring; the ring crosses the middle of the left edge.
        f.check(f"IconPixmap {w} corner transparent", data[0] == 0, data[:4].hex())
        row = (h // 2) * w * 4
        opaque = [data[row + i:row + i + 4] for i in range(0, w * 4, 4)
                  if data[row + i] == 0xff]
        f.check(f"IconPixmap {w} mid grey", opaque and all(px[1:] == b"\x80\x80\x80"
                                                          for px in opaque),
                repr(opaque[:3]))


def menu_items(name):
    reply = call(bus, name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                 GLib.Variant("(iias)", (0, -1, ["label"])), "(u(ia{sv}av))")
    _, (_, _, children) = reply.unpack()
    return {child[1].get("label"): child[0] for child in children}


def activate(name, x, y):
    call(bus, name, ITEM_PATH, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (x, y)))


def click(name, item_id):
    call(bus, name, "/MenuBar", "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))


# A watcher that runs before the program.
watcher = Watcher()
probe = Probe(PROBE)
try:
    f.check("probe ready", probe.next_line() == "ready")
    name = probe.item_name
    if f.check("registered", wait_until(lambda: watcher.registered(name)), repr(watcher.items)):
        f.check("registered once", len(watcher.items) == 1, repr(watcher.items))
        check_properties(name)

        activate(name, 1900, 12)
        f.check("Activate point", probe.next_line() == "activate 1900 12")
        activate(name, 0, 0)
        f.check("Activate (0, 0)", probe.next_line() == "activate 0 0")
        call(bus, name, ITEM_PATH, ITEM_IFACE, "SecondaryActivate", GLib.Variant("(ii)", (1, 1)))
        call(bus, name, ITEM_PATH, ITEM_IFACE, "Scroll", GLib.Variant("(is)", (1, "vertical")))

        # A host that asks the item for its menu instead of reading it: the
        # item's own menu shows at the point, keyboard-driven here.
        call(bus, name, ITEM_PATH, ITEM_IFACE, "ContextMenu", GLib.Variant("(ii)", (300, 200)))
        wait_until(lambda: False, 0.5)
        subprocess.run(["xdotool", "key", "Down", "Return"], check=False, timeout=20)
        f.check("ContextMenu, then Open Framehold", probe.next_line() == "open")

        items = menu_items(name)
        f.check("menu items", sorted(items) == ["Open Framehold", "Quit Framehold"],
                repr(items))
        if "Open Framehold" in items:
            click(name, items["Open Framehold"])
            f.check("menu open", probe.next_line() == "open")

        # The watcher restarts (a new process would be a new owner of the name).
        watcher.stop()
        watcher = Watcher()
        f.check("registered again after a watcher restart",
                wait_until(lambda: watcher.registered(name)), repr(watcher.items))

        if "Quit Framehold" in items:
            click(name, items["Quit Framehold"])
            f.check("menu quit", probe.next_line() == "quit")
            f.check("quit ends the program", wait_until(lambda: probe.proc.poll() == 0, 10))
finally:
    probe.stop()
    watcher.stop()

# No tray at all, then a watcher that starts after the program.
probe = Probe(PROBE)
try:
    f.check("probe ready without a tray", probe.next_line() == "ready")
    wait_until(lambda: False, 0.5)
    f.check("runs without a tray", probe.proc.poll() is None)
    watcher = Watcher()
    name = probe.item_name
    if f.check("a later watcher is found", wait_until(lambda: watcher.registered(name)),
               repr(watcher.items)):
        activate(name, 5, 1075)
        f.check("Activate after a late watcher", probe.next_line() == "activate 5 1075")
    watcher.stop()
finally:
    f.check("probe ends on SIGTERM", probe.stop() == 0)

# Installed (the symbolic icon in a data folder's hicolor theme): the item
# names it, for hosts that recolour.
with tempfile.TemporaryDirectory() as data:
    apps = os.path.join(data, "icons", "hicolor", "symbolic", "apps")
    os.makedirs(apps)
    shutil.copy(SYMBOLIC_SVG, apps)
    dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    watcher = Watcher()
    probe = Probe(PROBE, env=dict(os.environ, XDG_DATA_DIRS=f"{data}:{dirs}"))
    try:
        name = probe.item_name
        if f.check("registered when installed", wait_until(lambda: watcher.registered(name))):
            got = props(name).get("IconName")
            f.check("IconName when installed", got == "org.framehold.Framehold-symbolic", repr(got))
    finally:
        probe.stop()
        watcher.stop()

if f.items:
    sys.exit(1)
print("ok")
