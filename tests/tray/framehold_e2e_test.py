#!/usr/bin/env python3
"""framehold end to end, as a user meets it.

Runs inside scripts/with-session.sh (its own HOME, D-Bus and gnome-keyring)
and scripts/with-x11.sh --wm (Xvfb and openbox):

    framehold_e2e_test.py FRAMEHOLD FRAMEHOLD_MEDIA FRAMEHOLD_CLI FH_TESTWIN

FRAMEHOLD is the end-to-end build: the real program with a stand-in page
(e2e_page/) that calls the tray service through the real web view and
bridge, and reports what it got by opening pages through OpenPage, which a
stand-in browser registered for http:// records. The test answers the page
with key presses (xdotool) and checks the uploads in framehold-media's
gallery, the stored configuration, the roll-back when another program holds
a combination, the command trigger (`framehold --capture`) with and without a
running instance, and the exit statuses.
"""
import base64
import json
import os
import re
import signal
import subprocess
import sys
import urllib.parse
import urllib.request

from e2e_support import PATIENCE, Rig, run, xdotool

FRAMEHOLD, MEDIA, CLI, TESTWIN = sys.argv[1:5]
KEY = "e2e-key"
LOG_LINE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")


def main(rig):
    check, start, wait_for = rig.check, rig.start, rig.wait_for
    tmp, env = rig.tmp, rig.env

    # The stand-in browser: the default handler of http:// in this HOME.
    opened = os.path.join(tmp, "opened.txt")
    # What the browser inherits of the variables the shell sets for WebKit.
    browser_env = os.path.join(tmp, "browser-env.txt")
    browser = os.path.join(tmp, "browser.sh")
    with open(browser, "w") as f:
        f.write("#!/bin/sh\n"
                f"printf '%s\\n' \"${{WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR-unset}}\" >> '{browser_env}'\n"
                f"printf '%s\\n' \"$1\" >> '{opened}'\n")
    os.chmod(browser, 0o755)
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "e2e-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=E2E Browser\n"
                f"Exec={browser} %u\nMimeType=x-scheme-handler/http;\nNoDisplay=true\n")
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n")

    # framehold-media on a free port.
    url = rig.start_media(MEDIA, KEY)
    env["FRAMEHOLD_TEST_SERVER_URL"] = url + "///"  # the service removes them

    def gallery():
        req = urllib.request.Request(url + "/gallery")
        token = base64.b64encode(f"anyone:{KEY}".encode()).decode()
        req.add_header("Authorization", "Basic " + token)
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.read().decode()

    # Without a display: one log line and status 1.
    nodisplay = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    res = subprocess.run([FRAMEHOLD], env=nodisplay, capture_output=True, text=True, timeout=60)
    lines = res.stderr.splitlines()
    check("no display: status 1", res.returncode == 1, f"exit {res.returncode}")
    check("no display: one log line", len(lines) == 1 and LOG_LINE.match(lines[0])
          and "display" in lines[0], repr(res.stderr))

    # The command trigger with no instance running says so, and starts none.
    res = subprocess.run([FRAMEHOLD, "--capture"], env=env, capture_output=True, text=True,
                         timeout=60)
    check("--capture without instance: status 1", res.returncode == 1, f"exit {res.returncode}")
    check("--capture without instance: says so", "not running" in res.stderr, repr(res.stderr))
    check("--capture starts no instance", not rig.owns_bus_name())

    # The program, and a window for the game name.
    game_title = "Starfall Outpost"
    game = subprocess.run([CLI, "game", "--title", game_title, "--app", "fh_testwin"],
                          capture_output=True, text=True, timeout=30, check=True).stdout.strip()
    fh_log = os.path.join(tmp, "framehold.log")
    fh = start([FRAMEHOLD], env=env, stderr=open(fh_log, "w"))

    wait_for("framehold on the session bus", rig.owns_bus_name)

    # Starting it again shows the running instance's window, whose page
    # then runs.
    again = subprocess.run([FRAMEHOLD], env=env, capture_output=True, text=True, timeout=60)
    check("second start returns 0", again.returncode == 0, again.stderr)

    reports = {}

    def report(stage):
        def find():
            if not os.path.exists(opened):
                return None
            for line in open(opened).read().splitlines():
                check("OpenPage URL", line.startswith(url + "/e2e/"), line)
                path, _, query = line.removeprefix(url + "/e2e/").partition("?")
                reports[path] = json.loads(urllib.parse.unquote(query))
            return reports.get(stage)
        return wait_for(f"the page's {stage!r} report", find)

    def rejection(result):
        # The bridge rejects with an Error whose message is a JSON record.
        return json.loads(result["error"]) if "error" in result else {}

    configured = report("configured")
    empty_state = {"configured": False, "server_url": url, "shortcut": "f11",
                   "shortcut_error": "", "shortcut_hint": "", "desktop_shortcut": "", "captured": 0,
                   "uploaded": 0, "pending": 0,
                   "last_game": "", "last_at": "", "last_error": ""}
    check("state before", configured["before"] == empty_state, configured["before"])
    check("argument count checked", rejection(configured["noArgument"]) ==
          {"message": "tray.Service.SaveAPIKey takes 1 argument, got 0", "cause": {},
           "kind": "RuntimeError"}, configured["noArgument"])
    check("key saved", configured["saved"] == {"ok": {}}, configured["saved"])
    check("shortcut set", configured["shortcut"] == {"ok": {}}, configured["shortcut"])
    after = configured["after"]
    check("state after", after["configured"] and after["shortcut"] == "ctrl+shift+f"
          and after["shortcut_error"] == "", after)
    stored = rig.cli_config()
    check("stored configuration", stored.get("shortcut") == "ctrl+shift+f"
          and stored.get("api_key_set") is True, stored)

    # The pop-up shown by the second start has the focus until a game window
    # takes it: the pop-up hides on focus loss.
    popups = rig.visible_popups()
    check("the pop-up shows", len(popups) == 1, popups)
    win = start([TESTWIN, "--title", game_title], stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, text=True)
    ready = win.stdout.readline().split()
    check("game window", ready[:1] == ["ready"], ready)
    xdotool("windowactivate", "--sync", str(int(ready[1], 16)))

    try:
        wait_for("the pop-up to hide", lambda: not rig.visible_popups(), patience=10)
    except TimeoutError as e:
        check("focus loss hides the pop-up", False, str(e))

    xdotool("key", "ctrl+shift+f")
    wait_for("the upload in the gallery", lambda: gallery().count("<figure") == 1)
    check("gallery shows the game", game in gallery(), game)

    captured = report("captured")
    state = captured["state"]
    check("counters", (state["captured"], state["uploaded"], state["pending"]) == (1, 1, 0), state)
    check("last game", state["last_game"] == game, state)
    check("last at", re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$",
                              state["last_at"]), state)
    check("last error", state["last_error"] == "", state)
    usage = captured["usage"].get("ok", {})
    check("usage", sorted(usage) == ["allow_video", "limit", "tier", "used"]
          and usage["used"] > 0, captured["usage"])

    # The command trigger takes one capture in the running instance, as the
    # shortcut does.
    res = subprocess.run([FRAMEHOLD, "--capture"], env=env, capture_output=True, text=True,
                         timeout=60)
    check("--capture: status 0", res.returncode == 0, f"exit {res.returncode} {res.stderr!r}")
    wait_for("the command trigger's upload", lambda: gallery().count("<figure") == 2)

    # Another program holds ctrl+alt+h; then our shortcut again tells the
    # page to go on.
    holder = start([CLI, "run", "--shortcut", "ctrl+alt+h", "--server", url],
                   env={**env, "FRAMEHOLD_API_KEY": KEY}, stdout=subprocess.PIPE,
                   stderr=subprocess.DEVNULL, text=True)
    hello = json.loads(holder.stdout.readline())
    check("holder listens", hello.get("listening") is True, hello)
    xdotool("key", "ctrl+shift+f")

    refused = report("refused")
    check("roll-back message", rejection(refused["refused"]).get("message") ==
          "ctrl+alt+h is already taken by another application", refused["refused"])
    check("previous shortcut active", refused["state"]["shortcut"] == "ctrl+shift+f"
          and refused["state"]["shortcut_error"] == "", refused["state"])
    check("configuration untouched", rig.cli_config().get("shortcut") == "ctrl+shift+f")

    # The page quits last.
    try:
        status = fh.wait(timeout=PATIENCE)
        check("quit ends with status 0", status == 0,
              f"exit {status}; its standard error:\n{open(fh_log).read()[-4000:]}")
    except subprocess.TimeoutExpired:
        check("quit ends the process", False, "still running")
    wait_for("all three uploads in the gallery", lambda: gallery().count("<figure") == 3)

    holder.send_signal(signal.SIGTERM)
    check("holder stops", holder.wait(timeout=PATIENCE) == 0)

    # The browser runs with the user's environment, not the page engine's.
    inherited = set(open(browser_env).read().split())
    check("browser environment", inherited == {"unset"}, inherited)


run(Rig(CLI), main, "framehold end to end: all checks passed")
