"""What the desktop tests do inside a headless KDE or GNOME session (scripts/with-kde.sh,
scripts/with-gnome.sh): the compositor's own picture through the Screenshot portal, the
permission store, key presses through the compositor, windows with known pictures, PNGs
as pixels.

The reference picture is the Screenshot portal's, asked for by this separate client: it
is the compositor's own rendering of the monitor (the kde and gnome backends call
KWin's and GNOME Shell's screenshot services), and unlike those services it needs no
allow-listing of the caller, so the same client serves both desktops.

Run as a program it is a tool for trying things in a rig:
  desktop.py screenshot OUT.png | grant yes|no|ask | key KEYSYM | wayland-window TITLE
"""
import os
import select
import subprocess
import sys
import time
import urllib.parse

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
_bus = None


def bus():
    global _bus
    if _bus is None:
        _bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    return _bus


def portal_request(iface, method, args, signature, timeout=30.0):
    """Calls a portal method that answers through a Request object; returns (code, results),
    code None when no answer came within the time-out."""
    token = "fhtest%d" % (time.monotonic_ns() % 10**9)
    sender = bus().get_unique_name()[1:].replace(".", "_")
    path = "%s/request/%s/%s" % (PORTAL_PATH, sender, token)
    loop = GLib.MainLoop()
    out = {}

    def on_response(_conn, _sender, _path, _iface, _name, params):
        out["code"], out["results"] = params.unpack()
        loop.quit()

    sub = bus().signal_subscribe(PORTAL, "org.freedesktop.portal.Request", "Response", path, None,
                                 Gio.DBusSignalFlags.NONE, on_response)
    args = list(args)
    args[-1] = dict(args[-1], handle_token=GLib.Variant("s", token))
    bus().call_sync(PORTAL, PORTAL_PATH, iface, method, GLib.Variant(signature, tuple(args)),
                    GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, int(timeout * 1000), None)
    timer = GLib.timeout_add(int(timeout * 1000), loop.quit)
    loop.run()
    if "code" in out:
        GLib.source_remove(timer)
    bus().signal_unsubscribe(sub)
    return out.get("code"), out.get("results", {})


def screenshot(timeout=30.0):
    """The compositor's picture of the screen: (code, (width, height, rgb bytes) or None).
    The portal's file is read and removed."""
    code, results = portal_request(
        "org.freedesktop.portal.Screenshot", "Screenshot",
        ["", {"interactive": GLib.Variant("b", False), "modal": GLib.Variant("b", False)}],
        "(sa{sv})", timeout)
    if code != 0:
        return code, None
    path = urllib.parse.unquote(urllib.parse.urlparse(results["uri"]).path)
    try:
        return code, load_png(path)
    finally:
        os.unlink(path)


def load_png(path):
    """(width, height, packed RGB bytes) of a PNG, alpha dropped."""
    pb = GdkPixbuf.Pixbuf.new_from_file(path)
    w, h, n, stride = pb.get_width(), pb.get_height(), pb.get_n_channels(), pb.get_rowstride()
    px = pb.get_pixels()
    rows = []
    for y in range(h):
        row = px[y * stride:y * stride + w * n]
        rows.append(row if n == 3 else bytes(b for i, b in enumerate(row) if i % 4 != 3))
    return w, h, b"".join(rows)


def differences(a, b, limit=5):
    """Where two (w, h, rgb) pictures differ: [] when equal, else up to `limit` texts."""
    if a[:2] != b[:2]:
        return ["size %dx%d against %dx%d" % (a[0], a[1], b[0], b[1])]
    if a[2] == b[2]:
        return []
    w = a[0]
    out = []
    count = 0
    for i in range(0, len(a[2]), 3):
        if a[2][i:i + 3] != b[2][i:i + 3]:
            count += 1
            if len(out) < limit:
                p = i // 3
                out.append("(%d,%d) %s against %s" % (p % w, p // w, a[2][i:i + 3].hex(), b[2][i:i + 3].hex()))
    return out + ["%d pixels differ" % count]


def permission(answer):
    """Stores the Screenshot portal's one-time Access answer for every unsandboxed program
    (app id ""), as answering GNOME's "Allow Applications to Take Screenshots?" would."""
    bus().call_sync("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
                    "org.freedesktop.impl.portal.PermissionStore", "SetPermission",
                    GLib.Variant("(sbssas)", ("screenshot", True, "screenshot", "", [answer])),
                    None, Gio.DBusCallFlags.NONE, 10000, None)


def has_name(name):
    """Whether a name has an owner on the session bus."""
    return bus().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 5000,
                           None).unpack()[0]


def mutter_key(*keysyms):
    """Presses X keysyms through mutter's RemoteDesktop API, as a keyboard would, and
    releases them in reverse."""
    name, iface = "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.RemoteDesktop.Session"
    path = bus().call_sync(name, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                           "CreateSession", None, GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000,
                           None).unpack()[0]

    def call(method, args=None):
        bus().call_sync(name, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 10000, None)
    call("Start")
    for s in keysyms:
        call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (s, True)))
    for s in reversed(keysyms):
        call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (s, False)))
    time.sleep(0.1)
    call("Stop")


class CallWatch:
    """Notes when any client on the session bus calls a method of the given name (a bus
    monitor, which the bus allows to its own user): how a test knows that a desktop's
    dialog is being opened."""

    def __init__(self, member):
        import threading
        self.seen = threading.Event()
        addr = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        self.conn = Gio.DBusConnection.new_for_address_sync(
            addr, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

        # A monitor must never send: GDBus would answer the calls it sees with "unknown method"
        # and the bus drops a monitor that sends anything, so the calls seen stop here.
        def on_message(_conn, msg, incoming):
            if not incoming or msg.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
                return msg
            if msg.get_member() == member:
                self.seen.set()
            return None
        self.conn.add_filter(on_message)
        self.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                            "BecomeMonitor", GLib.Variant("(asu)", (["type='method_call',member='%s'" % member], 0)),
                            None, Gio.DBusCallFlags.NONE, 5000, None)

    def close(self):
        try:
            self.conn.close_sync(None)
        except GLib.Error:
            pass  # the bus closed it already


class Window:
    """A full-screen window with a known picture, run as its own process until closed:
    an X11 one through fh_testwin (`x11_window`) or a native Wayland one through GTK."""

    def __init__(self, argv, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env=env)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline().strip() if ready else "(nothing within 30 s)"
        if not line.startswith("ready"):
            self.close()
            raise RuntimeError("window did not start: %r" % line)
        self.id = line[6:]

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)


def x11_window(testwin, title, app, seed):
    return Window([testwin, "--title", title, "--class", app, "--pattern", str(seed), "--state", "FULLSCREEN",
                   "--geometry", "1280x720+0+0"])


def wayland_window(title, **env):
    """`env`: more variables for the window's process (a Steam game's SteamAppId)."""
    env = dict(os.environ, GDK_BACKEND="wayland", **env)
    return Window([sys.executable, os.path.abspath(__file__), "wayland-window", title], env)


def _wayland_window(title):
    """Paints a picture in which every pixel's place shows (a gradient over four colours),
    prints "ready" once it is on screen, and runs until standard input closes."""
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk
    win = Gtk.Window(title=title)
    win.set_decorated(False)
    area = Gtk.DrawingArea()
    win.add(area)
    said = []

    def draw(widget, cr):
        w, h = widget.get_allocated_width(), widget.get_allocated_height()
        for i, (r, g, b) in enumerate([(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0)]):
            cr.set_source_rgb(r, g, b)
            cr.rectangle((i % 2) * w / 2, (i // 2) * h / 2, w / 2, h / 2)
            cr.fill()
        for x in range(0, w, 16):
            cr.set_source_rgb(x / w, 0.5, 1 - x / w)
            cr.rectangle(x, h / 2 - 8, 8, 16)
            cr.fill()
        if not said and w > 200:
            said.append(1)
            # The compositor shows the frame a little after it is drawn.
            GLib.timeout_add(500, lambda: print("ready", flush=True) and False)
        return False

    area.connect("draw", draw)
    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_IN,
                      lambda *_: Gtk.main_quit())
    win.fullscreen()
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "screenshot":
        code, shot = screenshot()
        if shot is None:
            sys.exit("response %s" % code)
        pb = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(shot[2]), GdkPixbuf.Colorspace.RGB, False, 8,
                                             shot[0], shot[1], shot[0] * 3)
        pb.savev(sys.argv[2], "png", [], [])
    elif what == "grant":
        permission(sys.argv[2])
    elif what == "key":
        mutter_key(*[int(a, 0) for a in sys.argv[2:]])
    elif what == "wayland-window":
        _wayland_window(sys.argv[2])
    else:
        sys.exit("unknown command %s" % what)
