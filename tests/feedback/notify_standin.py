#!/usr/bin/env python3
"""A notification server for tests: owns org.freedesktop.Notifications on the
session bus, offers the capabilities given as arguments, and prints each
Notify call as one JSON line on standard output ("ready" first, once the name
is owned). image-data is reported by its shape, not its bytes. With
body-markup, "shown" is the body's text as GNOME Shell shows it: it keeps
&amp; &lt; &gt; &quot; &apos; and escapes every other '&', keeps <b> <i> <u>
and escapes every other '<', and shows the body as written when the result
is still not valid markup.

    notify_standin.py [CAPABILITY...]
"""
import json
import re
import sys
import xml.etree.ElementTree as ET

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""

caps = sys.argv[1:]


def gnome_shown(body):
    fixed = re.sub(r"&(?!amp;|quot;|apos;|lt;|gt;)", "&amp;", body)
    fixed = re.sub(r"<(?!/?[biu]>)", "&lt;", fixed)
    try:
        return "".join(ET.fromstring("<x>" + fixed + "</x>").itertext())
    except ET.ParseError:
        return body

last_id = 0


def on_call(conn, sender, path, iface, method, params, invocation):
    global last_id
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (caps,)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("standin", "test", "0", "1.2")))
    elif method == "CloseNotification":
        invocation.return_value(None)
    elif method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        if "image-data" in hints:
            w, h, stride, alpha, bits, channels, data = hints["image-data"]
            hints["image-data"] = [w, h, stride, alpha, bits, channels, len(data)]
        nid = replaces
        if nid == 0:
            last_id += 1
            nid = last_id
        shown = gnome_shown(body) if "body-markup" in caps else body
        print(json.dumps({"app": app, "replaces": replaces, "icon": icon, "summary": summary,
                          "body": body, "shown": shown, "hints": hints, "timeout": timeout,
                          "id": nid}),
              flush=True)
        invocation.return_value(GLib.Variant("(u)", (nid,)))


def on_bus(conn, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                 Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *a: print("ready", flush=True), lambda *a: loop.quit())
loop.run()
