#!/usr/bin/python3
"""A stand-in for xdg-desktop-portal's Screenshot on the session bus.

Usage: fake_portal.py CMD [ARGS...]
Owns org.freedesktop.portal.Desktop, runs CMD with FAKE_PORTAL_MODE naming a
file whose first line CMD writes before each request:
  answer CODE [URI]   Response CODE, with "uri" when given
  kde URI             as KDE does: 1 while $HOME/Pictures is missing, else 0
  kde silent          1 after 2 s while $HOME/Pictures is missing, else no Response
  silent              no Response at all (a dialog nobody answers)
with HOME and XDG_RUNTIME_DIR fresh folders, and exits with CMD's status. Each request is
logged in FAKE_PORTAL_MODE.log.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.portal.Screenshot">
<method name="Screenshot"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
<arg type="o" direction="out"/></method></interface>
<interface name="org.freedesktop.portal.Request"><method name="Close"/></interface></node>"""

work = tempfile.mkdtemp(prefix="fake-portal.")
mode_file = os.path.join(work, "mode")
log = open(mode_file + ".log", "a")
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
node = Gio.DBusNodeInfo.new_for_xml(XML)


def on_call(conn, sender, path, iface, method, params, invocation):
    if method != "Screenshot":
        invocation.return_value(None)
        return
    _, opts = params.unpack()
    token = opts.get("handle_token", "t")
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
    invocation.return_value(GLib.Variant("(o)", (handle,)))
    words = open(mode_file).read().split()
    log.write(" ".join(words) + " interactive=%s\n" % opts.get("interactive"))
    log.flush()
    if words[0] == "silent":
        return
    if words[0] == "kde":
        code = 0 if os.path.isdir(os.path.join(home, "Pictures")) else 1
        if code == 0 and words[1] == "silent":
            return
        uri = words[1] if code == 0 else None
    else:
        code, uri = int(words[1]), words[2] if len(words) > 2 else None
    results = {"uri": GLib.Variant("s", uri)} if uri else {}

    def respond():
        conn.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                         GLib.Variant("(ua{sv})", (code, results)))
        return False

    GLib.timeout_add(2000 if words[:2] == ["kde", "silent"] else 50, respond)


bus.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], on_call)
loop = GLib.MainLoop()
got = []


def on_acquired(_conn, _name):
    got.append(True)
    loop.quit()


# The command starts once the bus says the name is ours.
owned = Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                                       Gio.BusNameOwnerFlags.NONE, on_acquired,
                                       lambda *_: loop.quit())
loop.run()
if not got:
    sys.exit("fake_portal: org.freedesktop.portal.Desktop is taken")

# A home of its own: the command makes and removes folders there.
home = os.path.join(work, "home")
os.mkdir(home)
runtime = os.path.join(work, "runtime")
os.mkdir(runtime, 0o700)
child = subprocess.Popen(sys.argv[1:], env=dict(os.environ, FAKE_PORTAL_MODE=mode_file, HOME=home,
                                                XDG_RUNTIME_DIR=runtime))
status = [None]


def watch():
    status[0] = child.poll()
    if status[0] is not None:
        loop.quit()
        return False
    return True


GLib.timeout_add(50, watch)
loop.run()
shutil.rmtree(work, ignore_errors=True)
sys.exit(status[0])
