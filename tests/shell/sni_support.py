"""What the tray icon's end-to-end tests share: a test
StatusNotifierWatcher on the session bus, the probe program as a child whose
output lines are read as they come, and waiting with the GLib main context
turning (the watcher answers calls only while it does).
"""
import os
import queue
import subprocess
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_PATH = "/StatusNotifierItem"
ITEM_IFACE = "org.kde.StatusNotifierItem"

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


class Failures:
    def __init__(self):
        self.items = []

    def check(self, name, cond, detail=""):
        if not cond:
            self.items.append(name)
            print(f"FAIL {name}: {detail}", flush=True)
        return cond


def window_state(title):
    """(viewable, x, y, width, height) of the window named `title`, or None
    before it exists."""
    # xdotool's search walks every window and gives up, printing nothing,
    # when one goes away under it (the page process's short-lived windows as
    # it starts): a few tries before "not there".
    for _ in range(5):
        ids = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True,
                             text=True, timeout=20).stdout.split()
        if ids:
            break
        time.sleep(0.1)
    if not ids:
        return None
    info = {}
    out = subprocess.run(["xwininfo", "-id", ids[0]], capture_output=True, text=True,
                         timeout=20).stdout
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    return (info.get("Map State") == "IsViewable", int(info["Absolute upper-left X"]),
            int(info["Absolute upper-left Y"]), int(info["Width"]), int(info["Height"]))


def wait_until(pred, timeout=10.0):
    """Turns the default main context until pred() is true; False on time-out."""
    ctx = GLib.MainContext.default()
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        while ctx.iteration(False):
            pass
        if pred():
            return True
        time.sleep(0.01)
    return bool(pred())


def new_connection():
    """A connection of its own, as a separate process would have: its own
    unique name, so that a restarted watcher is a new owner."""
    return Gio.DBusConnection.new_for_address_sync(
        os.environ["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


class Watcher:
    """A StatusNotifierWatcher that records every item registered with it."""

    def __init__(self):
        self.conn = new_connection()
        self.items = []  # (sender, service) in order of registration
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.reg = self.conn.register_object("/StatusNotifierWatcher", info, self._call,
                                             self._get, None)
        self.owned = None
        self.own_id = Gio.bus_own_name_on_connection(
            self.conn, WATCHER, Gio.BusNameOwnerFlags.NONE,
            lambda *a: setattr(self, "owned", True), lambda *a: setattr(self, "owned", False))
        if not wait_until(lambda: self.owned is not None) or not self.owned:
            raise RuntimeError("the test watcher could not own its name")

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.items.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _get(self, conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s for _, s in self.items])
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def registered(self, service):
        return any(s == service for _, s in self.items)

    def stop(self):
        Gio.bus_unown_name(self.own_id)
        self.conn.unregister_object(self.reg)
        self.conn.close_sync(None)


class Probe:
    """The probe program: prints one line per icon callback."""

    def __init__(self, path, env=None):
        self.proc = subprocess.Popen([path], stdout=subprocess.PIPE, env=env, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.item_name = f"org.kde.StatusNotifierItem-{self.proc.pid}-1"

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def next_line(self, timeout=10.0):
        got = []

        def ready():
            if not got:
                try:
                    got.append(self.lines.get_nowait())
                except queue.Empty:
                    pass
            return bool(got)

        return got[0] if wait_until(ready, timeout) else None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            return self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()


def call(conn, name, path, iface, method, args=None, reply=None):
    return conn.call_sync(name, path, iface, method, args,
                          GLib.VariantType(reply) if reply else None,
                          Gio.DBusCallFlags.NONE, 5000, None)
