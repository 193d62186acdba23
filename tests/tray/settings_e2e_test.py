#!/usr/bin/env python3
"""framehold's settings beside framehold-cli and under a Secret Service that
hangs, restarts or refuses.

Runs inside scripts/with-session.sh (its own HOME, D-Bus and an unlocked
gnome-keyring) and scripts/with-x11.sh --wm (Xvfb and openbox):

    settings_e2e_test.py FRAMEHOLD FRAMEHOLD_MEDIA FRAMEHOLD_CLI

FRAMEHOLD is the real program with a stand-in page (settings_page/) into
which the test types "TAG OPERATION ARG..." lines; the page calls the tray
service through the real bridge and reports each outcome through OpenPage to
a stand-in browser. The stored key is read with libsecret in a process of its
own; the keyring is stopped (SIGSTOP), restarted on the same keyring file and
replaced by refusing_secrets.py.
"""
import json
import os
import signal
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))

from gi.repository import GLib  # noqa: E402

from e2e_support import PATIENCE, Rig, run  # noqa: E402
from sni_support import Watcher  # noqa: E402

FRAMEHOLD, MEDIA, CLI = sys.argv[1:4]
LOGS = []  # framehold's standard error of each run, shown when a check fails
HERE = os.path.dirname(os.path.abspath(__file__))
KEYRING_PASSWORD = "framehold-test\n"  # scripts/with-session.sh's
SECRETS = "org.freedesktop.secrets"
# What the README promises for Quit: an upload under way gets up to 10 s;
# nothing else may hold the process longer. Room for a loaded machine.
QUIT_BOUND = 15
# The icon must not wait for the keyring; the old behaviour was 20-25 s.
ICON_BOUND = 10

LOOKUP = """
import gi
gi.require_version("Secret", "1")
from gi.repository import Secret
schema = Secret.Schema.new("org.framehold.ApiKey", Secret.SchemaFlags.NONE,
                           {"application": Secret.SchemaAttributeType.STRING})
print(Secret.password_lookup_sync(schema, {"application": "framehold"}, None) or "")
"""


def turn_main_context():
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


def bus_call(*args):
    return subprocess.run(["dbus-send", "--session", "--print-reply",
                           "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", *args],
                          capture_output=True, text=True, timeout=30).stdout


def secrets_pid():
    out = bus_call("org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{SECRETS}")
    words = out.split()
    return int(words[-1]) if words and words[-2:-1] == ["uint32"] else None


class Session:
    """The session's Secret Service: the real keyring, stopped, restarted, or
    the refusing stand-in in its place."""

    def __init__(self, rig):
        self.rig = rig
        self.standin = None

    def stored_key(self):
        return subprocess.run(["/usr/bin/python3", "-c", LOOKUP], env=self.rig.env,
                              capture_output=True, text=True, timeout=60).stdout.strip()

    def stop(self):
        pid = secrets_pid()
        os.kill(pid, signal.SIGSTOP)
        return pid

    def end(self):
        """Ends whatever owns the name and waits until it is free."""
        if self.standin is not None:
            self.standin.kill()
            self.standin.wait()
            self.standin = None
        pid = secrets_pid()
        if pid is not None:
            os.kill(pid, signal.SIGCONT)
            os.kill(pid, signal.SIGTERM)
        self.rig.wait_for("the Secret Service to leave the bus", lambda: secrets_pid() is None)

    def start_keyring(self):
        """gnome-keyring again, on the same login keyring, unlocked."""
        subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"],
                       input=KEYRING_PASSWORD, env=self.rig.env, capture_output=True, text=True,
                       timeout=60, check=True)
        self.rig.wait_for("gnome-keyring on the bus", lambda: secrets_pid() is not None)

    def start_refusing(self):
        self.standin = self.rig.start(["/usr/bin/python3", os.path.join(HERE, "refusing_secrets.py")],
                                      env=self.rig.env, stdout=subprocess.PIPE, text=True)
        line = self.standin.stdout.readline().strip()
        if line != "ready":
            raise RuntimeError(f"the refusing Secret Service did not start: {line!r}")


class Framehold:
    """One framehold process with its window shown and the stand-in page ready."""

    def __init__(self, rig, opened, env, name):
        self.rig, self.opened, self.env = rig, opened, env
        self.log = os.path.join(rig.tmp, f"{name}.log")
        LOGS.append(self.log)
        self.proc = rig.start([FRAMEHOLD], env=env, stderr=open(self.log, "w"))
        self.seen = 0  # report lines already read: those of earlier runs too
        if os.path.exists(opened):
            with open(opened) as f:
                self.seen = len(f.read().splitlines())
        self.reports = {}

    def show(self):
        self.rig.wait_for("framehold on the session bus", self.rig.owns_bus_name)
        again = subprocess.run([FRAMEHOLD], env=self.env, capture_output=True, text=True,
                               timeout=PATIENCE)
        self.rig.check("second launch shows the window", again.returncode == 0, again.stderr)
        self.report("ready")

    def log_text(self):
        with open(self.log) as f:
            return f.read()

    def _read(self):
        if not os.path.exists(self.opened):
            return
        with open(self.opened) as f:
            lines = f.read().splitlines()
        for line in lines[self.seen:]:
            if "/e2e/" not in line:
                continue
            path, _, query = line.split("/e2e/", 1)[1].partition("?")
            self.reports[path] = json.loads(urllib.parse.unquote(query))
        self.seen = len(lines)

    def report(self, tag, patience=PATIENCE):
        def find():
            self._read()
            return [self.reports[tag]] if tag in self.reports else None
        try:
            return self.rig.wait_for(f"the page's {tag!r} report", find, patience)[0]
        except TimeoutError:
            opened = open(self.opened).read() if os.path.exists(self.opened) else "nothing"
            print(f"reports so far: {opened[-2000:]}", file=sys.stderr)
            raise

    def type(self, line):
        subprocess.run(["xdotool", "type", "--delay", "15", line], check=True, timeout=60)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=30)

    def call(self, tag, *words, patience=PATIENCE):
        self.type(" ".join([tag, *words]))
        return self.report(tag, patience)

    polls = 0

    def state(self):
        Framehold.polls += 1
        got = self.call(f"poll{Framehold.polls}", "GetState")
        return got.get("ok", {})

    def state_until(self, what, cond, patience=20):
        deadline = time.monotonic() + patience
        st = self.state()
        while not cond(st) and time.monotonic() < deadline:
            time.sleep(0.5)
            st = self.state()
        return self.rig.check(what, cond(st), st)


def error_message(outcome):
    return json.loads(outcome["error"]).get("message", "") if "error" in outcome else ""


def others_and_the_tray(rig, session, fh):
    """Saves from the window change only their field; what framehold-cli
    stored meanwhile reaches the running tray and stays."""
    check = rig.check
    fh.state_until("the key loaded at start", lambda s: s.get("configured") is True)

    rig.cli_run("config", "set-key", stdin="key-2\n")
    rig.cli_run("config", "set-notify", "none")
    check("shortcut from the window", fh.call("a1", "SetShortcut", "ctrl+alt+k") == {"ok": {}})
    stored = rig.cli_config()
    check("the CLI's notify setting stays", stored.get("notify") == "none", stored)
    check("the window's shortcut is stored", stored.get("shortcut") == "ctrl+alt+k", stored)
    check("the CLI's key stays", session.stored_key() == "key-2")

    rig.cli_run("config", "set-shortcut", "ctrl+alt+p")
    rig.cli_run("config", "set-notify", "all")
    fh.state_until("the CLI's shortcut reaches the window",
                   lambda s: s.get("shortcut") == "ctrl+alt+p")
    check("key from the window", fh.call("a2", "SaveAPIKey", "key-3") == {"ok": {}})
    stored = rig.cli_config()
    check("the CLI's shortcut and notify stay",
          (stored.get("shortcut"), stored.get("notify")) == ("ctrl+alt+p", "all"), stored)
    check("the window's key is stored", session.stored_key() == "key-3")

    # The key removed and set elsewhere reaches the window too.
    rig.cli_run("config", "clear-key")
    fh.state_until("a key cleared elsewhere shows", lambda s: s.get("configured") is False)
    rig.cli_run("config", "set-key", stdin="key-4\n")
    fh.state_until("a key set elsewhere shows", lambda s: s.get("configured") is True)


def restarted_and_refusing(rig, session, fh):
    check = rig.check
    # gnome-keyring stopped and started again on the same keyring: the next
    # save works (on a fresh connection and session).
    session.end()
    session.start_keyring()
    saved = fh.call("b1", "SaveAPIKey", "key-5")
    check("a save after the keyring restarted", saved == {"ok": {}}, saved)
    check("the key saved after the restart", session.stored_key() == "key-5")

    # A Secret Service that refuses: the key in memory stays as it was (none
    # here), the window and the log say why.
    rig.cli_run("config", "clear-key")
    fh.state_until("the cleared key shows", lambda s: s.get("configured") is False)
    session.end()
    session.start_refusing()
    refused = fh.call("b2", "SaveAPIKey", "key-6")
    message = error_message(refused)
    check("a refused save fails with the service's reason",
          "refuses every call" in message and "no Secret Service is reachable" not in message,
          refused)
    st = fh.state()
    check("a refused key does not count as configured", st.get("configured") is False, st)
    check("a refused save is logged", "the API key was not saved" in fh.log_text(),
          fh.log_text()[-2000:])
    fh.type("b3 Quit")
    check("quit ends with status 0", fh.proc.wait(timeout=PATIENCE) == 0)
    session.end()
    session.start_keyring()


def wayland_backend(rig, opened, browser_env):
    """GDK_BACKEND=wayland in the environment: the tray and its page run on
    X11 all the same, and the browser gets the user's value."""
    check = rig.check
    fh = Framehold(rig, opened, dict(rig.env, GDK_BACKEND="wayland"), "wayland")
    try:
        fh.show()
    except TimeoutError:
        check("framehold runs with GDK_BACKEND=wayland", False,
              f"exit {fh.proc.poll()}: {fh.log_text()[-2000:]}")
        return
    check("open a page", fh.call("w1", "OpenPage", "/gallery") == {"ok": {}})
    rig.wait_for("the browser", lambda: os.path.exists(browser_env))
    with open(browser_env) as f:
        check("the browser gets the user's GDK_BACKEND", f.read().split() == ["wayland"])
    fh.type("w2 Quit")
    check("quit ends with status 0", fh.proc.wait(timeout=PATIENCE) == 0)


def hanging_keyring(rig, session, opened, watcher):
    check = rig.check

    # The icon with a keyring that does not answer from the start.
    rig.cli_run("config", "set-key", stdin="key-7\n")
    stopped = session.stop()
    begun = time.monotonic()
    fh = Framehold(rig, opened, rig.env, "hanging")
    item = f"org.kde.StatusNotifierItem-{fh.proc.pid}-1"
    try:
        rig.wait_for("the tray icon", lambda: watcher.registered(item) or fh.proc.poll() is not None,
                     patience=ICON_BOUND)
    except TimeoutError:
        pass
    icon = time.monotonic() - begun
    print(f"tray icon registered {icon:.2f} s after start, keyring stopped", flush=True)
    check("the icon does not wait for a keyring that hangs", watcher.registered(item),
          f"after {icon:.1f} s; exit {fh.proc.poll()}; {fh.log_text()[-2000:]}")
    if fh.proc.poll() is not None:
        return

    fh.show()
    st = fh.state()
    check("a poll answers while the keyring hangs",
          st.get("shortcut_error") == "reading the settings", st)
    os.kill(stopped, signal.SIGCONT)
    fh.state_until("the settings load once the keyring answers",
                   lambda s: s.get("configured") is True and s.get("shortcut_error") == "")

    # A save that hangs holds up neither polls nor Quit.
    stopped = session.stop()
    fh.type("c2 SaveAPIKey key-8")
    try:
        st = fh.call("c3", "GetState", patience=5)
        check("a poll answers while a save hangs", "ok" in st and "c2" not in fh.reports, st)
    except TimeoutError:
        check("a poll answers while a save hangs", False, "no answer in 5 s")
    fh.type("c4 Quit")
    quit_at = time.monotonic()
    try:
        status = fh.proc.wait(timeout=QUIT_BOUND)
        print(f"exit {time.monotonic() - quit_at:.2f} s after Quit, a save hanging", flush=True)
        check("quit with a save hanging: status 0", status == 0, f"exit {status}")
    except subprocess.TimeoutExpired:
        check("quit ends the process while a save hangs", False,
              f"still running {QUIT_BOUND} s after Quit")
    os.kill(stopped, signal.SIGCONT)


def main(rig):
    check, env = rig.check, rig.env
    session = Session(rig)

    # The stand-in browser: the default handler of http:// in this HOME,
    # noting the URL and the GDK_BACKEND it got.
    opened = os.path.join(rig.tmp, "opened.txt")
    browser_env = os.path.join(rig.tmp, "browser-env.txt")
    rig.register_browser(
        f"case \"$1\" in */e2e/*) ;; *) printf '%s\\n' \"${{GDK_BACKEND-unset}}\" "
        f">> '{browser_env}' ;; esac\n"
        f"printf '%s\\n' \"$1\" >> '{opened}'\n")
    env["FRAMEHOLD_TEST_SERVER_URL"] = rig.start_media(MEDIA, "media-key")
    env["FRAMEHOLD_VIEW_GRACE_SECONDS"] = "600"

    # An X display that cannot be opened is named, with the reason.
    res = subprocess.run([FRAMEHOLD], env=dict(env, DISPLAY=":9876"), capture_output=True,
                         text=True, timeout=PATIENCE)
    check("no X server: status 1", res.returncode == 1, res.returncode)
    why = res.stderr.partition('DISPLAY=":9876": ')[2].strip()
    check("no X server: DISPLAY's value and why", why != "", res.stderr)

    # First, while no program of this session has started xdg-desktop-portal
    # yet (as at login).
    watcher = Watcher()
    try:
        hanging_keyring(rig, session, opened, watcher)
    finally:
        watcher.stop()

    rig.cli_run("config", "set-key", stdin="key-1\n")
    fh = Framehold(rig, opened, env, "writers")
    fh.show()
    others_and_the_tray(rig, session, fh)
    restarted_and_refusing(rig, session, fh)
    wayland_backend(rig, opened, browser_env)


def main_with_logs(rig):
    try:
        main(rig)
    except BaseException:
        rig.failures.append("broken step")
        raise
    finally:
        if rig.failures:
            for log in LOGS:
                with open(log) as f:
                    print(f"--- {os.path.basename(log)}:\n{f.read()[-3000:]}", file=sys.stderr)


run(Rig(CLI, poll=turn_main_context), main_with_logs,
    "framehold settings end to end: all checks passed")
