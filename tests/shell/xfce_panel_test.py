#!/usr/bin/env python3
"""The tray icon in a real StatusNotifierItem host: xfce4-panel with its
status tray plugin at the top of a 1280x720 screen, under Xvfb with openbox,
on the private session bus. A left click on the icon (xdotool) shows the
shell's window under the panel, a second click hides it, and the host's own
menu (right click, read over dbusmenu) quits the program.

    xfce_panel_test.py PATH/TO/shell_test_app

xfconfd and the panel get a configuration folder of their own, so the panel
starts with exactly one plugin, the status tray, at the panel's left end.
"""
import os
import subprocess
import sys
import tempfile

from sni_support import Failures, Gio, GLib, call, wait_until, window_state

APP = sys.argv[1]
TITLE = "framehold-xfce-panel-test"
XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"
ICON = (12, 13)  # inside the first (only) icon of the tray at the panel's left end
f = Failures()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=20).stdout


def has_owner(name):
    reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")
    return reply.unpack()[0]


def registered_items():
    try:
        reply = call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                     "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                           "RegisteredStatusNotifierItems")), "(v)")
        return reply.unpack()[0]
    except GLib.Error:
        return []


def window():
    """(viewable, x, y) of the pop-up window, or None before it exists."""
    state = window_state(TITLE)
    return state[:3] if state else None


def viewable():
    return (window() or (False,))[0]


def click_icon(button):
    sh("xdotool", "mousemove", str(ICON[0]), str(ICON[1]), "click", str(button))


def workarea_top():
    # _NET_WORKAREA(CARDINAL) = x, y, w, h, ...
    values = sh("xprop", "-root", "_NET_WORKAREA").split("=")[-1].split(",")
    return int(values[1]) if len(values) >= 4 else -1


procs = []
with tempfile.TemporaryDirectory() as config:
    channel = os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(channel)
    with open(os.path.join(channel, "xfce4-panel.xml"), "w") as out:
        out.write(PANEL_XML)
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        procs.append(subprocess.Popen([XFCONFD], env=env, **quiet))
        f.check("xfconfd runs", wait_until(lambda: has_owner("org.xfce.Xfconf")))
        procs.append(subprocess.Popen(["xfce4-panel"], env=env, **quiet))
        f.check("the panel's watcher runs",
                wait_until(lambda: has_owner("org.kde.StatusNotifierWatcher"), 20))
        app = subprocess.Popen([APP, "--id", "org.framehold.XfcePanelTest", "--title", TITLE],
                               stdin=subprocess.PIPE, **quiet)
        procs.append(app)
        item = f"org.kde.StatusNotifierItem-{app.pid}-1"
        if f.check("the panel lists the item",
                   wait_until(lambda: any(i.startswith(item) for i in registered_items()), 20),
                   repr(registered_items())):
            # The host draws the icon once it has read the item's properties:
            # click until the window shows.
            shown = False
            for _ in range(10):
                click_icon(1)
                if wait_until(viewable, 1.5):
                    shown = True
                    break
            if f.check("a click on the icon shows the window", shown):
                top = workarea_top()
                got = window()
                f.check("the window hangs under the panel, at the screen's left edge",
                        got == (True, 0, top) and top > 0, f"{got!r}, work area top {top}")
                click_icon(1)
                f.check("a second click hides it", wait_until(lambda: not viewable()))
                # The host's menu: "Open Framehold", "Quit Framehold".
                click_icon(3)
                wait_until(lambda: False, 0.5)
                sh("xdotool", "key", "Down", "Down", "Return")
                f.check("the menu's Quit Framehold ends the program",
                        wait_until(lambda: app.poll() == 0, 10), repr(app.poll()))
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

if f.items:
    sys.exit(1)
print("ok")
