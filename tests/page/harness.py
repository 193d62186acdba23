"""Loads the tray window's page in WebKitGTK, the engine the program shows it
in, with a scripted stand-in for the shell's /bridge.js (bridge_standin.js).

The page is served from the source tree through a custom URI scheme, one
origin as in the program; its fonts come from the build tree. Every request
the page makes is recorded. Tests read and drive the page through
JavaScript and press real keys with xdotool on the X server the test runs
under (scripts/with-x11.sh --wm).
"""

import json
import os
import subprocess
import time

import gi

# No accessibility bus: nothing of it is tested, and it would outlive the test.
os.environ.setdefault("NO_AT_BRIDGE", "1")

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gdk, GdkX11, Gio, GLib, Gtk, WebKit2  # noqa: E402,F401

SCHEME = "fhpage"
ORIGIN = SCHEME + "://app"
HERE = os.path.dirname(os.path.abspath(__file__))
# The page's own files beside index.html, with the types the shell serves them as.
PAGE_FILES = {"/page.css": "text/css", "/page.js": "text/javascript"}
WIDTH, HEIGHT = 380, 560


def bridge_error(message):
    """The message a failed bridge call rejects with: the shell's JSON text."""
    return json.dumps({"message": message, "cause": {}, "kind": "RuntimeError"})


class Timeout(AssertionError):
    pass


class Server:
    """One WebKit context with the page's scheme; its answers change per page."""

    def __init__(self, page_dir, fonts_dir):
        self.page_dir = page_dir
        self.fonts_dir = fonts_dir
        self.fonts = "serve"  # "serve", "missing" (404) or "hold" (never answered)
        self.script = {}
        self.requests = []
        self.held = []
        self.context = WebKit2.WebContext.new_ephemeral()
        self.context.set_cache_model(WebKit2.CacheModel.DOCUMENT_VIEWER)
        self.context.register_uri_scheme(SCHEME, self._serve)
        security = self.context.get_security_manager()
        security.register_uri_scheme_as_secure(SCHEME)
        security.register_uri_scheme_as_cors_enabled(SCHEME)

    def _reply(self, request, data, mime):
        stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data))
        response = WebKit2.URISchemeResponse.new(stream, len(data))
        response.set_content_type(mime)
        response.set_status(200, None)
        request.finish_with_response(response)

    def _not_found(self, request):
        request.finish_error(GLib.Error.new_literal(Gio.io_error_quark(), "not found", Gio.IOErrorEnum.NOT_FOUND))

    def _serve(self, request):
        uri = request.get_uri()
        path = request.get_path()
        self.requests.append(uri)
        if not uri.startswith(ORIGIN + "/"):
            self._not_found(request)
        elif path in ("/", "/index.html"):
            with open(os.path.join(self.page_dir, "index.html"), "rb") as f:
                self._reply(request, f.read(), "text/html")
        elif path in PAGE_FILES:
            with open(os.path.join(self.page_dir, path[1:]), "rb") as f:
                self._reply(request, f.read(), PAGE_FILES[path])
        elif path == "/bridge.js":
            with open(os.path.join(HERE, "bridge_standin.js"), "rb") as f:
                prefix = "const SCRIPT = %s;\n" % json.dumps(self.script)
                self._reply(request, prefix.encode() + f.read(), "text/javascript")
        elif path.startswith("/fonts/") and "/" not in path[len("/fonts/"):]:
            file = os.path.join(self.fonts_dir, path[len("/fonts/"):])
            if self.fonts == "hold":
                self.held.append(request)
            elif self.fonts == "serve" and os.path.isfile(file):
                with open(file, "rb") as f:
                    self._reply(request, f.read(), "font/woff2")
            else:
                self._not_found(request)
        else:
            self._not_found(request)


class Page:
    """One loaded page in its own window of 380x560."""

    def __init__(self, server, script=None, fonts="serve", dark=False):
        self.server = server
        server.script = script or {}
        server.fonts = fonts
        server.requests = []
        server.held = []
        Gtk.Settings.get_default().props.gtk_application_prefer_dark_theme = dark

        self.window = Gtk.Window()
        self.window.set_decorated(False)
        self.window.set_resizable(False)
        self.window.set_default_size(WIDTH, HEIGHT)
        self.window.set_size_request(WIDTH, HEIGHT)
        self.window.move(40, 40)
        self.view = WebKit2.WebView(web_context=server.context)
        settings = self.view.get_settings()
        # Under Xvfb there is no GL: software painting lets screenshots of
        # the X window show the page.
        settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
        self.window.add(self.view)
        self.window.show_all()
        self.view.load_uri(ORIGIN + "/")
        self.wait_for(lambda: self.js("return window.__fake !== undefined && window.__fake.loaded"), what="page load")
        self.flush()

    def close(self):
        self.window.destroy()
        for request in self.server.held:
            request.finish_error(GLib.Error.new_literal(Gio.io_error_quark(), "gone", Gio.IOErrorEnum.CANCELLED))
        self.server.held = []
        pump(0.05)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- JavaScript ---------------------------------------------------------

    def js(self, body, **args):
        """Runs body as an async function's body (args by name) and returns
        its result, a JSON value."""
        done = {}

        def finished(view, result):
            try:
                value = view.call_async_javascript_function_finish(result)
                done["value"] = value.to_json(0) if value is not None else None
            except GLib.Error as e:
                done["error"] = e.message

        variant = GLib.Variant("a{sv}", {k: GLib.Variant("s", json.dumps(v)) for k, v in args.items()})
        decode = "".join("%s = JSON.parse(%s);" % (k, k) for k in args)
        self.view.call_async_javascript_function(decode + body, -1, variant, None, None, None, finished)
        deadline = time.monotonic() + 10
        while not done:
            if time.monotonic() > deadline:
                raise Timeout("javascript did not answer: " + body[:80])
            GLib.MainContext.default().iteration(True)
        if "error" in done:
            raise AssertionError("javascript failed: %s\n%s" % (done["error"], body))
        raw = done["value"]
        return None if raw in (None, "undefined") else json.loads(raw)

    def flush(self):
        """Lets every reaction that is ready run (answered calls and what
        they start)."""
        self.js("await window.__fake.flush(); await window.__fake.flush();")

    def wait_for(self, predicate, what, seconds=10):
        deadline = time.monotonic() + seconds
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Timeout("timed out waiting for " + what)
            pump(0.02)

    # -- the stand-in bridge --------------------------------------------------

    def ops(self):
        return self.js("return window.__fake.ops();")

    def calls(self, op=None):
        calls = self.js("return window.__fake.calls;")
        return [c for c in calls if op is None or c["op"] == op]

    def pending(self, op):
        return self.js("return window.__fake.pendingIds(op);", op=op)

    def set_rule(self, op, rule):
        self.js("window.__fake.setRule(op, rule);", op=op, rule=rule)

    def answer(self, call_id, rule):
        self.js("window.__fake.answer(id, rule);", id=call_id, rule=rule)
        self.flush()

    def advance(self, ms):
        self.js("window.__fake.advance(ms);", ms=ms)
        self.flush()

    def intervals(self):
        return self.js("return window.__fake.intervals();")

    # -- the DOM --------------------------------------------------------------

    def text(self, element_id):
        return self.js("return document.getElementById(id).textContent;", id=element_id)

    def shown(self, element_id):
        return self.js(
            "const e = document.getElementById(id); return !e.hidden && getComputedStyle(e).display !== 'none';",
            id=element_id,
        )

    def line(self, element_id):
        """A line's text while it is shown, None while it is hidden (then it
        must also be empty)."""
        state = self.js(
            "const e = document.getElementById(id);"
            "return {hidden: e.hidden || getComputedStyle(e).display === 'none', text: e.textContent};",
            id=element_id,
        )
        if state["hidden"]:
            assert state["text"] == "", "%s hidden but holds %r" % (element_id, state["text"])
            return None
        return state["text"]

    def value(self, element_id):
        return self.js("return document.getElementById(id).value;", id=element_id)

    def attr(self, element_id, name):
        return self.js("return document.getElementById(id).getAttribute(name);", id=element_id, name=name)

    def click(self, element_id):
        self.js("document.getElementById(id).click();", id=element_id)
        self.flush()

    def active(self):
        return self.js("return document.activeElement ? document.activeElement.id : null;")

    # -- the X server -----------------------------------------------------------

    def xid(self):
        return self.window.get_window().get_xid()

    def focus_window(self):
        self.window.present()
        self.wait_for(lambda: self.window.is_active(), what="window focus")

    def click_element(self, element_id):
        """A real mouse click in the middle of an element."""
        self.focus_window()
        rect = self.js(
            "const r = document.getElementById(id).getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
            id=element_id,
        )
        xdotool("mousemove", "--window", str(self.xid()), str(rect[0]), str(rect[1]), "click", "1")

    def screenshot(self, path):
        pump(0.5)  # let the bar's and the buttons' transitions end
        subprocess.run(["import", "-window", str(self.xid()), path], check=True)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def pump(seconds):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.005)
