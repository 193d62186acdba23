"""What framehold's end-to-end runs share: checks collected until the end,
child processes that are always stopped, waiting for a condition with a
time-out, and the parts of the rig (a throwaway configuration and data
folder in the session's HOME, framehold-media on a free port, framehold on
the session bus).

A run is written as a main(rig) function and handed to run(), which reports
a broken step, stops every child and sets the exit status.
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import traceback

PATIENCE = 60  # seconds; never reached when things work
BUS_NAME = "org.framehold.Framehold"


class Rig:
    def __init__(self, cli, poll=None):
        self.cli = cli
        self.failures = []
        self.children = []
        # Called while waiting, e.g. to turn a GLib main context.
        self.poll = poll
        home = os.environ["HOME"]  # the session's own, removed with it
        self.tmp = tempfile.mkdtemp(prefix="framehold-e2e-", dir=home)
        env = dict(os.environ)
        env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
        env["NO_AT_BRIDGE"] = "1"
        self.env = env

    def check(self, name, cond, detail=""):
        if not cond:
            self.failures.append(name)
            print(f"FAIL {name}: {detail}", file=sys.stderr, flush=True)
        return cond

    def start(self, argv, env=None, **kw):
        p = subprocess.Popen(argv, env=env, **kw)
        self.children.append(p)
        return p

    def wait_for(self, what, fn, patience=PATIENCE):
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            if self.poll:
                self.poll()
            got = fn()
            if got:
                return got
            time.sleep(0.1)
        raise TimeoutError(f"gave up waiting for {what}")

    def cli_run(self, *args, stdin=None):
        return subprocess.run([self.cli, *args], env=self.env, input=stdin, capture_output=True,
                              text=True, timeout=60, check=True).stdout

    def cli_config(self):
        return json.loads(self.cli_run("config"))

    def register_browser(self, script):
        """Makes a shell script (its body after the #! line) the default
        handler of http:// in this HOME: the stand-in browser that OpenPage
        starts."""
        env = self.env
        browser = os.path.join(self.tmp, "browser.sh")
        with open(browser, "w") as f:
            f.write("#!/bin/sh\n" + script)
        os.chmod(browser, 0o755)
        apps = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "e2e-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=E2E Browser\n"
                    f"Exec={browser} %u\nMimeType=x-scheme-handler/http;\nNoDisplay=true\n")
        os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n")

    def start_media(self, media, key):
        """framehold-media on a free port; returns its base URL."""
        p = self.start([media, "--data", os.path.join(self.tmp, "media"), "--port", "0"],
                       env={**self.env, "FRAMEHOLD_MEDIA_API_KEY": key},
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = p.stdout.readline().strip()
        if not first.startswith("listening on "):
            raise RuntimeError(f"framehold-media did not start: {first!r}")
        return first.removeprefix("listening on ")

    def owns_bus_name(self):
        out = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             f"string:{BUS_NAME}"], capture_output=True, text=True, timeout=30)
        return "boolean true" in out.stdout

    def visible_popups(self):
        # The window's class is framehold's; the page process's plug inside it
        # (framehold-view) is not a pop-up of its own.
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^framehold$"],
                             capture_output=True, text=True, timeout=30)
        return out.stdout.split()

    def stop_children(self):
        for p in reversed(self.children):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30)


def run(rig, main, passed):
    """Runs main(rig); a time-out or a broken step counts as a failure.
    Exits 1 on any failure, else prints passed."""
    try:
        main(rig)
    except Exception as e:
        traceback.print_exc()
        rig.failures.append(repr(e))
        print(f"FAIL {e!r}", file=sys.stderr)
    finally:
        rig.stop_children()
    if rig.failures:
        sys.exit(1)
    print(passed)
