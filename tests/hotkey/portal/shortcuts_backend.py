#!/usr/bin/env python3
"""A stand-in GlobalShortcuts backend (org.freedesktop.impl.portal.GlobalShortcuts)
behind the real xdg-desktop-portal frontend, for tests.

  shortcuts_backend.py [MODE [TRIGGER]]     (default: bind)

MODE says how the desktop binds:
  bind     BindShortcuts binds (Plasma 6, GNOME 48)
  kde527   only the shortcuts in CreateSession's options are bound; BindShortcuts
           answers success with an empty list (KDE Plasma 5.27)
  none     nothing is ever bound; every call answers success
  refuse   CreateSession answers 2 (xdg-desktop-portal falling back to a backend
           that does not serve this desktop, as GNOME 43 with kde's installed)
TRIGGER, when given, is the trigger_description the desktop reports instead
of the preferred trigger (the user or the desktop chose another key).

The test drives it over org.framehold.Test.Shortcuts at /org/framehold/test:
SetMode(MODE, TRIGGER) changes both for the sessions created afterwards (an
empty TRIGGER: the preferred one) and forgets the calls seen; Activate() sends Activated then Deactivated for every bound shortcut of every
open session and returns how many it sent; ActivateAll(ID) sends them for
ID on every open session, bound or not; BindLater(ID) binds ID in every open
session and tells each with ShortcutsChanged (the user binding the key in the
desktop's settings); Calls() returns the calls seen so far as JSON.
"""
import json
import sys

from gi.repository import Gio, GLib

MODE = sys.argv[1] if len(sys.argv) > 1 else "bind"
TRIGGER = sys.argv[2] if len(sys.argv) > 2 else None
NAME = "org.freedesktop.impl.portal.desktop.framehold_test"
PATH = "/org/freedesktop/portal/desktop"

XML = """
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.framehold.Test.Shortcuts">
    <method name="Activate">
      <arg type="u" name="sent" direction="out"/>
    </method>
    <method name="ActivateAll">
      <arg type="s" name="id" direction="in"/>
      <arg type="u" name="sent" direction="out"/>
    </method>
    <method name="BindLater">
      <arg type="s" name="id" direction="in"/>
    </method>
    <method name="SetMode">
      <arg type="s" name="mode" direction="in"/>
      <arg type="s" name="trigger" direction="in"/>
    </method>
    <method name="Calls">
      <arg type="s" name="json" direction="out"/>
    </method>
  </interface>
</node>
"""
NODE = Gio.DBusNodeInfo.new_for_xml(XML)
IFACE = {i.name.rsplit(".", 1)[1]: i for i in NODE.interfaces}

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
sessions = {}  # session path -> {"bound": [(id, description, trigger)], "reg": id}
calls = []


def bound_list(shortcuts):
    out = []
    for sid, props in shortcuts:
        trigger = TRIGGER or props.get("preferred_trigger", "")
        out.append((sid, {"description": GLib.Variant("s", props.get("description", "")),
                          "trigger_description": GLib.Variant("s", trigger)}))
    return out


def as_variant_list(items):
    return GLib.Variant("a(sa{sv})", items)


def on_session_call(conn, sender, path, iface, method, params, inv):
    if method == "Close":
        s = sessions.pop(path, None)
        if s:
            conn.unregister_object(s["reg"])
        calls.append({"method": "Close", "session": path})
    inv.return_value(None)


def open_session(path):
    reg = bus.register_object(path, IFACE["Session"], on_session_call, None, None)
    sessions[path] = {"bound": [], "reg": reg}


def activate(session, sid):
    stamp = GLib.get_monotonic_time() // 1000
    for sig in ("Activated", "Deactivated"):
        bus.emit_signal(None, PATH, "org.freedesktop.impl.portal.GlobalShortcuts", sig,
                        GLib.Variant("(osta{sv})", (session, sid, stamp, {})))


def on_call(conn, sender, path, iface, method, params, inv):
    global MODE, TRIGGER
    args = params.unpack()
    if method == "CreateSession":
        _, session, app_id, options = args
        given = options.get("shortcuts", [])
        calls.append({"method": method, "app_id": app_id, "session": session,
                      "options": sorted(options), "shortcuts": [[s, p] for s, p in given]})
        if MODE == "refuse":
            inv.return_value(GLib.Variant("(ua{sv})", (2, {})))
            return
        open_session(session)
        results = {"session_handle": GLib.Variant("s", session)}
        if MODE == "kde527" and given:
            sessions[session]["bound"] = bound_list(given)
            results["shortcuts"] = as_variant_list(sessions[session]["bound"])
        inv.return_value(GLib.Variant("(ua{sv})", (0, results)))
    elif method == "BindShortcuts":
        _, session, shortcuts, parent, options = args
        calls.append({"method": method, "session": session,
                      "shortcuts": [[s, p] for s, p in shortcuts]})
        if MODE == "bind" and session in sessions:
            sessions[session]["bound"] = bound_list(shortcuts)
            reply = sessions[session]["bound"]
        else:
            reply = []
        inv.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": as_variant_list(reply)})))
    elif method == "ListShortcuts":
        _, session = args
        calls.append({"method": method, "session": session})
        reply = sessions.get(session, {}).get("bound", [])
        inv.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": as_variant_list(reply)})))
    elif method == "Activate":
        sent = 0
        for session, s in sessions.items():
            for sid, _ in s["bound"]:
                activate(session, sid)
                sent += 1
        inv.return_value(GLib.Variant("(u)", (sent,)))
    elif method == "ActivateAll":
        for session in sessions:
            activate(session, args[0])
        inv.return_value(GLib.Variant("(u)", (len(sessions),)))
    elif method == "BindLater":
        for session, s in sessions.items():
            s["bound"] = bound_list([(args[0], {"description": "bound later"})])
            bus.emit_signal(None, PATH, "org.freedesktop.impl.portal.GlobalShortcuts",
                            "ShortcutsChanged",
                            GLib.Variant("(oa(sa{sv}))", (session, s["bound"])))
        inv.return_value(None)
    elif method == "SetMode":
        MODE, TRIGGER = args[0], args[1] or None
        del calls[:]
        inv.return_value(None)
    elif method == "Calls":
        inv.return_value(GLib.Variant("(s)", (json.dumps(calls),)))


def on_get(conn, sender, path, iface, prop):
    return GLib.Variant("u", 1)


bus.register_object(PATH, IFACE["GlobalShortcuts"], on_call, on_get, None)
bus.register_object("/org/framehold/test", IFACE["Shortcuts"], on_call, None, None)
loop = GLib.MainLoop()


def on_name(conn, name):
    print("ready", flush=True)


Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, on_name, lambda *a: loop.quit())
loop.run()
