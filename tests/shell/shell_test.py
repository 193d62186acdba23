#!/usr/bin/env python3
"""The desktop shell end to end, under Xvfb with openbox on a session bus.

Runs shell_test_app (the shell with a stand-in service and page) and checks
the bridge as the page sees it, that the page reaches nothing beyond its own
origin, the window's hiding rules, the single instance, the web view's
release after the grace period, and Run without a display.

    scripts/with-x11.sh --wm -- shell_test.py PATH/TO/shell_test_app

Needs DISPLAY and a D-Bus session bus (ctest runs it inside
scripts/with-session.sh); without a bus it is skipped (exit 77).
"""
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

APP = sys.argv[1]
TITLE = "framehold-shell-test"
failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")
        print(f"FAIL {name}: {detail}", file=sys.stderr, flush=True)
    return cond


def wait_for(cond, timeout=20.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = cond()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


class Probe:
    """A loopback TCP server that counts every connection made to it."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.connections += 1
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nAccess-Control-Allow-Origin: *"
                         b"\r\nConnection: close\r\n\r\nok")
            conn.close()


class App:
    """One shell_test_app process: commands on stdin, JSON events on stdout."""

    counter = 0

    def __init__(self, probe_port=9, grace="60", keep_while=None, app_id=None, env=None,
                 block_ms=0):
        App.counter += 1
        self.app_id = app_id or f"org.framehold.ShellTest.p{os.getpid()}n{App.counter}"
        argv = [APP, "--id", self.app_id, "--title", TITLE, "--probe-port", str(probe_port)]
        if keep_while:
            argv += ["--keep-while", keep_while]
        if block_ms:
            argv += ["--block-ms", str(block_ms)]
        full_env = dict(os.environ, FRAMEHOLD_VIEW_GRACE_SECONDS=grace, NO_AT_BRIDGE="1")
        full_env.update(env or {})
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr, env=full_env)
        self.events = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                self.events.put(json.loads(line))
            except ValueError:
                self.events.put({"event": "garbage", "line": line.decode(errors="replace")})
        self.events.put(None)

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def wait_event(self, pred, timeout=30.0):
        for ev in self.seen:
            if pred(ev):
                self.seen.remove(ev)
                return ev
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                ev = self.events.get(timeout=left)
            except queue.Empty:
                return None
            if ev is None:
                return None
            if pred(ev):
                return ev
            self.seen.append(ev)

    def command(self, command, timeout=30.0):
        """Sends a command and waits until the app has carried it out."""
        self.send(command)
        return self.wait_event(lambda e: e.get("event") == "done" and e["command"] == command,
                               timeout)

    def page_event(self, kind, timeout=60.0):
        ev = self.wait_event(
            lambda e: e.get("event") == "page" and e["data"].get("kind") == kind, timeout)
        return ev["data"] if ev else None

    def descendant_processes(self):
        """(pid, name) of the processes below this one: the page process and
        WebKit's web and network processes below it."""
        children = {}
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append((int(pid), name))
        found, todo = [], [self.proc.pid]
        while todo:
            for pid, name in children.get(todo.pop(), []):
                found.append((pid, name))
                todo.append(pid)
        return found

    def descendants(self):
        return [name for _, name in self.descendant_processes()]

    def web_processes(self):
        return [n for n in self.descendants() if n.startswith("WebKitWebProces")]

    def maps_web_engine(self):
        """Whether this process itself has WebKit loaded."""
        with open(f"/proc/{self.proc.pid}/maps") as f:
            return "libwebkit2gtk" in f.read()

    def quit(self):
        self.send("quit")
        try:
            code = self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            print("quit: the app did not end; killed", file=sys.stderr)
            print_stacks(self.proc.pid)
            self.proc.kill()
            code = self.proc.wait()
        return code

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")


def print_stacks(pid):
    """Where each thread of a hung process is, when gdb is there to tell."""
    if shutil.which("gdb"):
        res = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                             capture_output=True, text=True, timeout=120)
        print(res.stdout[-20000:], file=sys.stderr)


def xdotool(*args):
    res = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    return res.stdout.split()


def visible_window():
    ids = xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$")
    return ids[0] if ids else None


def active_window():
    ids = xdotool("getactivewindow")
    return ids[0] if ids else None


def shown_and_focused(app, name):
    if not check(name, app.command("show"), "show did not return"):
        return None
    wid = wait_for(visible_window)
    check(name, wid, "the window did not show")
    check(name, wid and wait_for(lambda: active_window() == wid), "the shown window has no focus")
    return wid


def json_message(result):
    try:
        return json.loads(result["error"])
    except (KeyError, TypeError, ValueError):
        return None


def rejection(message, cause=None):
    return {"message": message, "cause": cause if cause is not None else {},
            "kind": "RuntimeError"}


def test_bridge_and_origin():
    probe = Probe()
    app = App(probe_port=probe.port)
    try:
        app.send("main")  # answered once the main loop runs
        check("start hidden", app.wait_event(lambda e: e.get("event") == "main"), "no answer")
        check("start hidden", visible_window() is None, "a window shows before any show")
        shown_and_focused(app, "bridge: show")
        loaded = app.page_event("loaded")
        if not check("bridge: page", loaded, "the page never reported"):
            return
        r = loaded["results"]
        check("bridge: result", r["echo"] == {"ok": {"args": [1, "two", {"three": 3}, [4], None]}},
              r["echo"])
        check("bridge: no arguments", r["noArgs"] == {"ok": {"args": []}}, r["noArgs"])
        check("bridge: {} result", r["nothing"] == {"ok": {}}, r["nothing"])
        check("bridge: null result is {}", r["nullResult"] == {"ok": {}}, r["nullResult"])
        expected_rejections = {
            "fail": rejection("it broke"),
            "failWrapped": rejection('save: disk "full"',
                                     {"message": 'disk "full"', "cause": {}}),
            "throws": rejection("bridge: thrown"),
            "unknownOperation": rejection('unknown bridge call "test.Service.Missing"'),
            "unknownBinding": rejection('unknown bridge call "other.Service.Echo"'),
            "noOperation": rejection('unknown bridge call "Echo"'),
            "argsNotList": rejection('bridge: arguments of "test.Service.Echo" are not a list'),
            "notJson": rejection("bridge: malformed call"),
        }
        for key, want in expected_rejections.items():
            got = r[key]
            check(f"bridge: {key} rejects with an Error", got.get("isError") is True, got)
            check(f"bridge: {key} message", json_message(got) == want, got)
        # The exact text, key order included, for the plain case.
        check("bridge: rejection text", r["fail"].get("error") ==
              '{"message":"it broke","cause":{},"kind":"RuntimeError"}', r["fail"])
        check("bridge: handlers run off the main thread", r["thread"] == {"ok": {"main": False}},
              r["thread"])
        check("bridge: 50 calls at once", r["gathered"] == 50,
              f'{r["gathered"]} of 50; {r["gatherFailures"]}')

        assets = r["assets"]
        want = {
            "/": (200, "text/html"), "/index.html": (200, "text/html"),
            "/page.js": (200, "text/javascript"), "/style.css": (200, "text/css"),
            "/fonts/test.woff2": (200, "font/woff2"), "/img/dot.png": (200, "image/png"),
            "/img/dot.svg": (200, "image/svg+xml"), "/bridge.js": (200, "text/javascript"),
            "/missing.txt": (404, None), "/img/": (404, None),
        }
        for path, (status, mime) in want.items():
            got = assets[path]
            check(f"assets: {path}", got.get("status") == status and
                  (mime is None or got.get("type") == mime), got)
        check("assets: page origin", r["href"] == "framehold://app/", r["href"])
        check("assets: stylesheet applied", r["background"] == "rgb(247, 243, 236)",
              r["background"])
        for key in ("remoteFetch", "otherHost", "otherScheme"):
            check(f"origin: {key} refused", "failed" in r[key], r[key])
        check("origin: remote image refused", r["remoteImage"] == "refused", r["remoteImage"])
        check("origin: new window refused", r["opened"] == "refused", r["opened"])

        still = app.page_event("still-here")
        check("origin: navigation away refused", still and still["href"] == "framehold://app/",
              still)
        check("origin: no request reached the network", probe.connections == 0,
              f"{probe.connections} connections to the loopback probe")
        check("bridge: one page load", app.wait_event(
            lambda e: e.get("data", {}).get("kind") == "loaded", timeout=0.5) is None,
              "the page loaded again")

        # HideWindow from another thread returns once the window is hidden.
        check("hide from a thread", app.command("hide"), "hide did not return")
        check("hide from a thread", visible_window() is None, "still visible after HideWindow")
        app.send("main")
        ev = app.wait_event(lambda e: e.get("event") == "main")
        check("run on main", ev and ev["on_main"], ev)
        check("quit", app.quit() == 0, "exit status")
    finally:
        err = app.close()
        probe.sock.close()
        if failures:
            print(err[-3000:], file=sys.stderr)


def test_hiding():
    keep = tempfile.NamedTemporaryFile(prefix="framehold-keep-", delete=False)
    keep.close()
    os.unlink(keep.name)
    app = App(keep_while=keep.name)
    other = None
    try:
        wid = shown_and_focused(app, "escape: show")
        check("page loads", app.page_event("loaded"), "no page")
        xdotool("key", "Escape")
        check("escape hides", wait_for(lambda: visible_window() is None), "still visible")

        shown_and_focused(app, "focus loss: show")
        other = subprocess.Popen(["xev", "-name", "other-window", "-geometry", "200x200+10+10"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        other_id = wait_for(lambda: (xdotool("search", "--onlyvisible", "--name",
                                             "^other-window$") or [None])[0])
        check("focus loss: other window", other_id, "xev did not show")
        xdotool("windowactivate", "--sync", other_id)
        check("focus loss hides", wait_for(lambda: visible_window() is None),
              "still visible after another window took the focus")

        with open(keep.name, "w"):
            pass
        wid = shown_and_focused(app, "focus loss kept: show")
        xdotool("windowactivate", "--sync", other_id)
        check("focus loss kept: other window active",
              wait_for(lambda: active_window() == other_id), "other window not active")
        time.sleep(0.5)  # give a wrong hide the chance to happen
        check("focus loss kept", visible_window() == wid,
              "hidden although the focus-loss handler kept it")
        os.unlink(keep.name)
        app.command("hide")

        shown_and_focused(app, "close: show")
        subprocess.run(["wmctrl", "-c", TITLE], timeout=30)
        check("close request hides", wait_for(lambda: visible_window() is None), "still visible")
        check("close request keeps the program", app.proc.poll() is None, "the app ended")
        check("shown again after close", shown_and_focused(app, "close: show again"), "")
        check("the page stayed loaded", app.wait_event(
            lambda e: e.get("data", {}).get("kind") == "loaded", timeout=0.5) is None,
              "the page loaded again")

        # A second launch shows the running instance's window and exits 0.
        app.command("hide")
        second = subprocess.run([APP, "--id", app.app_id, "--title", TITLE], capture_output=True,
                                timeout=60, env=dict(os.environ, NO_AT_BRIDGE="1"))
        check("second launch exits 0", second.returncode == 0,
              f"status {second.returncode}: {second.stderr.decode()[-500:]}")
        check("second launch shows the window", wait_for(visible_window), "not visible")
        check("second launch leaves the first running", app.proc.poll() is None, "it ended")
        check("quit", app.quit() == 0, "exit status")
    finally:
        if other:
            other.kill()
            other.wait()
        if os.path.exists(keep.name):
            os.unlink(keep.name)
        err = app.close()
        if failures:
            print(err[-3000:], file=sys.stderr)


def test_view_release():
    # The page's last call takes 4 s: its answer comes after the view is gone.
    app = App(grace="1", block_ms=4000)
    try:
        shown_and_focused(app, "release: show")
        check("release: first load", app.page_event("loaded"), "no page")
        check("release: web process while shown", app.web_processes(), app.descendants())
        check("release: the web engine runs outside the program", not app.maps_web_engine(),
              "libwebkit2gtk is mapped")
        app.command("hide")
        check("release: the page process and its web processes end after the grace period",
              wait_for(lambda: not app.descendants(), timeout=30), app.descendants())
        check("release: a call outlives its page",
              app.wait_event(lambda e: e.get("event") == "block-returned"), "no answer")
        check("release: its answer is dropped",
              app.page_event("block-answered", timeout=1) is None, "the old page got it")
        shown_and_focused(app, "release: show again")
        check("release: the page loads afresh", app.page_event("loaded"), "no second load")
        check("release: web process back", app.web_processes(), app.descendants())
        # The page process dies while shown: the program goes on and starts
        # it again at once.
        pages = [pid for pid, name in app.descendant_processes() if name == "shell_test_view"]
        check("crash: one page process", len(pages) == 1, app.descendants())
        for pid in pages:
            os.kill(pid, signal.SIGKILL)
        check("crash: the page loads afresh", app.page_event("loaded"), "no load after the crash")
        check("crash: in a new page process",
              [pid for pid, name in app.descendant_processes()
               if name == "shell_test_view" and pid not in pages], app.descendants())
        check("crash: still shown", visible_window(), "the window went")
        check("quit", app.quit() == 0, "exit status")
    finally:
        err = app.close()
        if failures:
            print(err[-3000:], file=sys.stderr)


def test_web_process_crashes():
    """A web process that ends right after every load is reloaded three
    times within a minute, then no more: finished loads do not reset the
    count."""
    app = App()

    def log():
        return os.pread(app.stderr.fileno(), 1 << 20, 0).decode(errors="replace")

    def end_web_processes():
        pids = [pid for pid, name in app.descendant_processes()
                if name.startswith("WebKitWebProces")]
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        return pids

    try:
        shown_and_focused(app, "crashes: show")
        check("crashes: first load", app.page_event("loaded"), "no page")
        for i in range(1, 4):
            check(f"crashes: web process {i}", end_web_processes(), app.descendants())
            check(f"crashes: reload {i}", app.page_event("loaded"), log()[-2000:])
        check("crashes: web process 4", end_web_processes(), app.descendants())
        check("crashes: the fourth end within a minute is not reloaded",
              wait_for(lambda: "not reloading" in log()), log()[-2000:])
        check("crashes: no reload after it", app.page_event("loaded", timeout=2) is None,
              log()[-2000:])
        check("quit", app.quit() == 0, "exit status")
    finally:
        app.close()


def test_page_exits():
    # The page process ends at every hiding (no grace): its end races the
    # program's window going away, which makes GTK destroy its plug first.
    # Nothing of that may be a GLib critical (fatal in the page process here).
    app = App(grace="0", env={"G_DEBUG": "fatal-criticals"})
    try:
        for i in range(12):
            shown_and_focused(app, f"exits {i}: show")
            check(f"exits {i}: loaded", app.page_event("loaded"), "no page")
            app.command("hide")
            check(f"exits {i}: the page process ends",
                  wait_for(lambda: not app.descendants(), timeout=30), app.descendants())
        check("exits: quit", app.quit() == 0, "exit status")
    finally:
        err = app.close()
        for bad in ("CRITICAL", "invalid (NULL) class pointer", "Trace/breakpoint"):
            check(f"exits: no {bad!r} on standard error", bad not in err, err[-3000:])


def test_context_menu():
    """Release builds have no context menu (nor its "Inspect Element")."""
    if os.environ.get("FRAMEHOLD_BUILD_TYPE") == "Debug":
        print("test_context_menu: skipped, Debug builds have the developer extras")
        return
    app = App(env={"FRAMEHOLD_WEB_INSPECTOR": ""})
    try:
        wid = shown_and_focused(app, "context menu: show")
        check("context menu: page", app.page_event("loaded"), "no page")
        def windows():
            pids = [app.proc.pid] + [pid for pid, _ in app.descendant_processes()]
            return {w for pid in pids for w in xdotool("search", "--onlyvisible", "--pid", str(pid))}
        before = windows()
        xdotool("mousemove", "--window", wid, "100", "100", "click", "3")
        # A menu would be a new window of the page's process (and would take
        # the focus, hiding the pop-up).
        time.sleep(1.0)
        after = windows()
        check("context menu: none opens", after == before and wid in after,
              f"windows before {before}, after {after}")
        check("quit", app.quit() == 0, "exit status")
    finally:
        err = app.close()
        if failures:
            print(err[-3000:], file=sys.stderr)


URL_HANDLER = """\
import json, os, sys, time
with open(sys.argv[1] + ".tmp", "w") as f:
    json.dump(sys.argv[2:], f)
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
deadline = time.monotonic() + 30
while not os.path.exists(sys.argv[1] + ".release") and time.monotonic() < deadline:
    time.sleep(0.05)
"""


def test_open_url():
    """OpenURL hands the URL to the default handler as one argument, without waiting."""
    with tempfile.TemporaryDirectory() as tmp:
        data, config = os.path.join(tmp, "data"), os.path.join(tmp, "config")
        os.makedirs(os.path.join(data, "applications"))
        os.makedirs(config)
        handler, record = os.path.join(tmp, "handler.py"), os.path.join(tmp, "args.json")
        with open(handler, "w") as f:
            f.write(URL_HANDLER)
        with open(os.path.join(data, "applications", "fh-url-probe.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=URL probe\nNoDisplay=true\n"
                    f"Exec={sys.executable} {handler} {record} %u\n"
                    "MimeType=x-scheme-handler/fhprobe;\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/fhprobe=fh-url-probe.desktop\n")

        # Under AddressSanitizer, the leak check at exit never finishes once
        # GIO has spawned a child from this process; the rest of the suite
        # keeps the leak check.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        app = App(env={"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": config, "ASAN_OPTIONS": asan})
        try:
            url = "fhprobe://host/p?q=1&r=$(touch%20pwned);echo'x'|cat"
            app.send(f"open {url}")
            ev = app.wait_event(lambda e: e.get("event") == "open")
            check("open url: returns", ev and ev["ok"], ev)
            # The handler still runs (it waits for the release file): no wait.
            got = wait_for(lambda: os.path.exists(record))
            if check("open url: handler started", got, "no handler run"):
                with open(record) as f:
                    check("open url: one argument, as given", json.load(f) == [url], record)
            open(record + ".release", "w").close()
            check("open url: no shell ran", not os.path.exists("pwned"), "a shell ran the URL")

            app.send("open fhnothing:x")
            ev = app.wait_event(lambda e: e.get("event") == "open")
            check("open url: no handler is an error",
                  ev and not ev["ok"] and ev["error"].startswith("open fhnothing:x: "), ev)
            check("quit", app.quit() == 0, "exit status")
        finally:
            err = app.close()
            if failures:
                print(err[-3000:], file=sys.stderr)


def window_pixel(wid, x, y):
    """The colour of one pixel of a window as "#rrggbb", or None."""
    res = subprocess.run(["import", "-silent", "-window", wid, "-crop", f"1x1+{x}+{y}", "+repage",
                          "-depth", "8", "-format", "%[hex:p{0,0}]", "info:"],
                         capture_output=True, timeout=30)
    return "#" + res.stdout.decode().strip()[:6].lower() if res.returncode == 0 else None


def test_scheme_colours():
    """From its first frame the window shows the page's background, light or dark."""
    for scheme, prefer_dark, colour, css in (("light", 0, "#f7f3ec", "rgb(247, 243, 236)"),
                                             ("dark", 1, "#1a1613", "rgb(26, 22, 19)")):
        with tempfile.TemporaryDirectory() as config:
            os.makedirs(os.path.join(config, "gtk-3.0"))
            with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as f:
                f.write(f"[Settings]\ngtk-application-prefer-dark-theme={prefer_dark}\n")
            app = App(env={"XDG_CONFIG_HOME": config})
            try:
                app.send("show")
                wid = wait_for(visible_window, step=0.005)
                frames, loaded = [], None
                while check(f"{scheme}: window", wid, "did not show") and len(frames) < 200:
                    frames.append(window_pixel(wid, 370, 550))
                    loaded = app.page_event("loaded", timeout=0.001)
                    if loaded:
                        break
                wrong = [f for f in frames if f != colour]
                check(f"{scheme}: every frame in the page's colour", frames and not wrong,
                      f"{len(wrong)} of {len(frames)} frames differ: {wrong[:5]}")
                loaded = loaded or app.page_event("loaded", timeout=30)
                if not check(f"{scheme}: page", loaded, "the page never reported"):
                    continue
                r = loaded["results"]
                check(f"{scheme}: page scheme", r["dark"] == (prefer_dark == 1), r["dark"])
                check(f"{scheme}: page background", r["background"] == css, r["background"])
                check(f"{scheme}: after load", window_pixel(wid, 370, 550) == colour,
                      window_pixel(wid, 370, 550))
                check("quit", app.quit() == 0, "exit status")
            finally:
                err = app.close()
                if failures:
                    print(err[-3000:], file=sys.stderr)


def test_no_display():
    env = dict(os.environ, NO_AT_BRIDGE="1")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    res = subprocess.run([APP, "--id", "org.framehold.ShellTest.NoDisplay"], capture_output=True,
                         timeout=60, env=env)
    check("no display: exit 1", res.returncode == 1, res.returncode)
    check("no display: error", "cannot open the X11 display" in res.stderr.decode(),
          res.stderr.decode())


def test_quit_at_start():
    """A Quit that comes while the loop runs its first work still ends the program."""
    argv = [APP, "--id", f"org.framehold.ShellTest.p{os.getpid()}q", "--quit-at-start", "1"]
    res = subprocess.run(argv, capture_output=True, timeout=30,
                         env=dict(os.environ, NO_AT_BRIDGE="1"))
    check("quit at start: ends, status 0", res.returncode == 0, res.stderr.decode()[-3000:])


def main():
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("skipped: no D-Bus session bus (run inside scripts/with-session.sh)")
        return 77
    tests = (test_no_display, test_quit_at_start, test_bridge_and_origin, test_hiding,
             test_view_release, test_web_process_crashes, test_open_url, test_scheme_colours,
             test_context_menu, test_page_exits)
    only = sys.argv[2:]  # names of tests to run; all when none
    for test in tests:
        if only and test.__name__ not in only:
            continue
        before = len(failures)
        start = time.monotonic()
        try:
            test()
        except Exception as err:  # a crashed app breaks the pipe: report, go on
            check(test.__name__, False, f"{type(err).__name__}: {err}")
        status = "ok" if len(failures) == before else "FAILED"
        print(f"{test.__name__}: {status} ({time.monotonic() - start:.1f} s)", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
