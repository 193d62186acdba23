#!/usr/bin/python3
"""A window with a known picture for the Wayland tests.

Usage: wayland_window.py TITLE SEED (full | WxH) [IMAGE]
GDK_BACKEND chooses the protocol (x11: through Xwayland; wayland: native).
Four quadrants in colours taken from SEED, the title written in the first, so
that a picture of another window, shifted or scaled pixels never match. Prints
"drawn" once the picture is on screen and runs until killed. With IMAGE (any
format GdkPixbuf reads) the window shows that picture instead.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

title, seed, size = sys.argv[1], int(sys.argv[2]), sys.argv[3]
css = b""
for i in range(4):
    r, g, b = ((seed * k + i * m) % 256 for k, m in ((37, 71), (11, 29), (53, 97)))
    css += b"#q%d { background-color: rgb(%d, %d, %d); color: white; font-size: 30px; }\n" % (i, r, g, b)
provider = Gtk.CssProvider()
provider.load_from_data(css)
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), provider,
                                         Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
win = Gtk.Window(title=title)
win.set_decorated(False)
grid = Gtk.Grid(row_homogeneous=True, column_homogeneous=True)
for i in range(4):
    box = Gtk.EventBox(name="q%d" % i, hexpand=True, vexpand=True)
    box.add(Gtk.Label(label=title if i == 0 else "%d" % i))
    grid.attach(box, i % 2, i // 2, 1, 1)
if len(sys.argv) > 4:
    win.add(Gtk.Image.new_from_file(sys.argv[4]))
else:
    win.add(grid)
said = [False]


def painted(clock):
    if not said[0] and win.get_allocated_width() > 100:
        said[0] = True
        # A frame later the compositor shows what was painted.
        GLib.timeout_add(400, lambda: print("drawn", flush=True) and False)


win.connect("realize", lambda w: w.get_frame_clock().connect("after-paint", painted))
win.connect("destroy", Gtk.main_quit)
if size == "full":
    win.fullscreen()
else:
    w, h = (int(v) for v in size.split("x"))
    win.set_default_size(w, h)
win.show_all()
Gtk.main()
