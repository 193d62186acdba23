#!/usr/bin/env python3
"""Framehold on a headless KDE Plasma or GNOME Wayland desktop, run inside the desktop
(tests/desktops/run.sh starts it):
  desktop_test.py kde|gnome STAGE
STAGE holds framehold-cli, framehold-cli-full, framehold (the build that takes the service's
URL from FRAMEHOLD_TEST_SERVER_URL), fh_testwin and fh_kwin_fake_input.

Every capture is compared with the compositor's own picture of the same frame, taken
through the Screenshot portal by this separate client (desktop.py says why that is the
reference). KDE draws the pointer into its portal pictures and Framehold's X11 path
reads a window's own pixels, which have none: the pointer is parked in the
bottom-right corner, and the few pixels it covers there are left out of comparisons
with the X11 path's pictures.
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402

DESK, STAGE = sys.argv[1], sys.argv[2]
CLI = os.path.join(STAGE, "framehold-cli")
WORK = os.environ["RIG_DIR"]
W, H = 1280, 720
POINTER_BOX = 12  # pixels at the bottom-right corner that KDE's pointer may cover
failures = []


def check(what, ok, detail=""):
    print("%s: %s%s" % ("ok" if ok else "FAIL", what, "" if ok else " (%s)" % detail), flush=True)
    if not ok:
        failures.append(what)


def masked(shot):
    """The picture with the parked pointer's corner painted black (KDE only)."""
    if DESK != "kde":
        return shot
    w, h, px = shot
    px = bytearray(px)
    for y in range(h - POINTER_BOX, h):
        start = (y * w + w - POINTER_BOX) * 3
        px[start:start + POINTER_BOX * 3] = bytes(POINTER_BOX * 3)
    return w, h, bytes(px)


def pattern(seed):
    """fh_testwin's picture (tests/x11/pattern.h) of a full-screen window."""
    rows = []
    for y in range(H):
        rows.append(bytes(v for x in range(W) for v in ((x * 7 + y * 3 + seed * 31) & 255,
                                                      (x * 3 + y * 11 + seed * 17) & 255,
                                                      ((x ^ y) + seed * 59) & 255)))
    return W, H, b"".join(rows)


def reference_once(shows, timeout=20.0):
    """The compositor's picture, once `shows(picture)` says the scene is on screen;
    None when it never is within the time-out."""
    deadline = time.monotonic() + timeout
    while True:
        code, shot = desktop.screenshot()
        if code == 0 and shows(shot):
            return shot
        if time.monotonic() > deadline:
            print("  last reference: response %s" % code, flush=True)
            return None
        time.sleep(0.3)


def cli(*args, timeout=60):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=timeout)


def capture(name):
    """framehold-cli capture into WORK/NAME: (process, picture or None)."""
    path = os.path.join(WORK, name)
    p = cli("capture", "-o", path)
    return p, (desktop.load_png(path) if p.returncode == 0 else None)


def window_record():
    p = cli("window")
    return json.loads(p.stdout) if p.returncode == 0 else {"error": p.stderr.strip()}


def same(what, a, b):
    diff = desktop.differences(a, b) if a and b else ["no picture"]
    check(what, not diff, "; ".join(diff))


def pixel(shot, x, y):
    i = (y * shot[0] + x) * 3
    return shot[2][i:i + 3]


def wayland_window_shows(shot):
    return pixel(shot, 64, 64) == b"\xff\x00\x00" and pixel(shot, W - 64, H - 64) == b"\xff\xff\x00"


def x11_game_in_front(game_pattern):
    """An X11 game full screen and focused: Framehold names it and captures its pixels."""
    ref = reference_once(lambda s: masked(s) == masked(game_pattern))
    check("%s: the compositor shows the X11 game (reference)" % DESK, ref is not None)
    rec = window_record()
    check("%s: window names the X11 game" % DESK,
          rec.get("game") == "Starfall Odyssey" and rec.get("app") == "Starfall", rec)
    p, shot = capture("x11-front.png")
    check("%s: capture with the X11 game in front exits 0" % DESK, p.returncode == 0, p.stderr.strip())
    if ref and shot:
        same("%s: X11 game in front: capture equals the compositor's picture" % DESK, masked(shot), masked(ref))


def wayland_window_in_front():
    """A native Wayland window in front of the X11 game: never the X11 game's name, but
    the window's own where the desktop tells it (KWin; GNOME tells nothing); the
    compositor's picture."""
    win = desktop.wayland_window("Wayland Front — Level 2")
    try:
        ref = reference_once(wayland_window_shows)
        check("%s: the compositor shows the Wayland window (reference)" % DESK, ref is not None)
        rec = window_record()
        if DESK == "kde":
            check("kde: window names the Wayland window through KWin",
                  rec.get("game") == "Wayland Front" and rec.get("title") == "Wayland Front — Level 2", rec)
        else:
            check("gnome: window does not name the X11 game hidden behind a Wayland window",
                  rec.get("game") == "" and rec.get("title") == "", rec)
        p, shot = capture("wayland-front.png")
        check("%s: capture with a Wayland window in front exits 0" % DESK, p.returncode == 0, p.stderr.strip())
        if ref and shot:
            same("%s: Wayland window in front: capture equals the compositor's picture" % DESK, shot, ref)
    finally:
        win.close()


def gnome_first_capture_asks():
    """GNOME's first screenshot asks "Allow Applications to Take Screenshots?" and blocks
    until answered: the capture waits for the answer and then delivers the picture."""
    win = desktop.wayland_window("Wayland Front")
    try:
        path = os.path.join(WORK, "asked.png")
        watch = desktop.CallWatch("AccessDialog")
        p = subprocess.Popen([CLI, "capture", "-o", path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True)
        asked = watch.seen.wait(20)
        watch.close()
        check("gnome: the first capture makes the desktop ask for permission", asked)
        # The dialog focuses Deny (Escape); Tab moves to Allow. Once it has faded in.
        time.sleep(1.5)
        check("gnome: the capture waits while the dialog is open", p.poll() is None)
        desktop.mutter_key(0xFF09)
        desktop.mutter_key(0xFF0D)
        p.wait(30)
        check("gnome: the first capture waits for the permission dialog and succeeds", p.returncode == 0,
              p.stderr.read().strip())
        ref = reference_once(wayland_window_shows)
        if p.returncode == 0 and ref:
            same("gnome: the capture after the dialog equals the compositor's picture", desktop.load_png(path), ref)
    finally:
        win.close()


def gnome_permission():
    """GNOME asks once before the first screenshot; a stored "no" fails every later call.
    Framehold must say so, not hang or upload nothing in silence; "yes" lets it work."""
    win = desktop.wayland_window("Wayland Front")
    try:
        desktop.permission("no")
        p, shot = capture("denied.png")
        check("gnome: a denied screenshot permission fails the capture", p.returncode == 1 and shot is None,
              "exit %d" % p.returncode)
        err = p.stderr.strip()
        check("gnome: the error says the capture was refused and how to allow it",
              "cannot capture display" in err and "allow it again" in err and "SetPermission" in err, err)
        check("gnome: no file is left behind", not os.path.exists(os.path.join(WORK, "denied.png")))
    finally:
        win.close()
    desktop.permission("yes")


class Media:
    """framehold-media on a free loopback port, its data in the rig's folder."""

    def __init__(self):
        self.data = os.path.join(WORK, "media")
        env = dict(os.environ, FRAMEHOLD_MEDIA_API_KEY="dev")
        self.proc = subprocess.Popen([os.path.join(STAGE, "framehold-media"), "--port", "0", "--data", self.data],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        line = self.proc.stdout.readline().strip() if select_ready(self.proc.stdout, 20) else ""
        if not line.startswith("listening on "):
            self.close()
            raise RuntimeError("framehold-media did not start: %r" % line)
        self.url = line[len("listening on "):]

    def pictures(self):
        out = []
        for path in sorted(glob.glob(os.path.join(self.data, "**", "*"), recursive=True)):
            if os.path.isfile(path) and open(path, "rb").read(8) == b"\x89PNG\r\n\x1a\n":
                out.append(desktop.load_png(path))
        return out

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def select_ready(stream, seconds):
    import select
    return bool(select.select([stream], [], [], seconds)[0])


# What was read of each process's standard output past its last whole line:
# two lines can arrive in one read, and select() cannot see a second line
# that already sits in a reader's buffer.
_unread = {}


def read_json_lines(proc, count, seconds):
    """Up to `count` JSON lines from a process's standard output within the time."""
    lines = []
    buf = _unread.get(proc.pid, b"")
    deadline = time.monotonic() + seconds
    while len(lines) < count:
        if b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            lines.append(json.loads(line))
            continue
        left = deadline - time.monotonic()
        if left <= 0 or not select_ready(proc.stdout, left):
            break
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        buf += chunk
    _unread[proc.pid] = buf
    return lines


def kde_two_presses_without_pictures_folder():
    """KDE names its screenshot files after the second and answers "cancelled" when
    ~/Pictures is missing: two presses within one second in `run`, with a Wayland window
    in front and no Pictures folder, must upload two pictures, each the compositor's."""
    win = desktop.wayland_window("Wayland Front")
    media = Media()
    run = None
    try:
        ref = reference_once(wayland_window_shows)
        check("kde: the compositor shows the Wayland window (reference)", ref is not None)
        shutil.rmtree(os.path.join(os.environ["HOME"], "Pictures"))
        env = dict(os.environ, FRAMEHOLD_API_KEY="dev")
        run = subprocess.Popen([CLI, "run", "--server", media.url], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, env=env)
        started = read_json_lines(run, 1, 20)
        check("kde: run starts", len(started) == 1 and "listening" in started[0], started)
        # Two signals sent back to back may arrive as one (signals do not queue).
        run.send_signal(signal.SIGUSR1)
        time.sleep(0.2)
        run.send_signal(signal.SIGUSR1)
        results = read_json_lines(run, 2, 60)
        check("kde: two presses within one second upload two captures",
              [r.get("result") for r in results] == ["uploaded", "uploaded"], results)
        pics = media.pictures()
        check("kde: the service holds two pictures", len(pics) == 2, "%d pictures" % len(pics))
        for i, pic in enumerate(pics):
            same("kde: uploaded picture %d equals the compositor's picture" % (i + 1), pic, ref)
    finally:
        if run:
            run.terminate()
            run.wait(20)
        media.close()
        win.close()
        os.makedirs(os.path.join(os.environ["HOME"], "Pictures"), exist_ok=True)


def stop(proc):
    """Ends a program as a session would: terminate, then kill after 20 s."""
    proc.terminate()
    try:
        proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(10)


def kde_press_f11():
    subprocess.run([os.path.join(STAGE, "fh_kwin_fake_input"), "key", "87"], check=True, timeout=20)


def kde_run_and_press(media, presses):
    """Starts `run` (the shortcut f11), presses F11 through KWin once in each of the
    scenes `presses` sets up (each a function called before its press), and returns
    the result lines each press gave, then stops `run`."""
    env = dict(os.environ, FRAMEHOLD_API_KEY="dev")
    run = subprocess.Popen([CLI, "run", "--shortcut", "f11", "--server", media.url], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, env=env)
    got = []
    try:
        started = read_json_lines(run, 1, 30)
        if len(started) != 1 or not started[0].get("listening"):
            return [["run did not start listening: %s" % started]]
        for scene in presses:
            scene()
            kde_press_f11()
            lines = read_json_lines(run, 1, 30)
            # A second capture of the same press would come within a few seconds.
            lines += read_json_lines(run, 1, 4) if lines else []
            got.append([line.get("result") for line in lines])
    finally:
        stop(run)
    return got


def kde_global_shortcut(game):
    """KDE binds the shortcut through its GlobalShortcuts portal: F11 pressed through
    KWin gives exactly one capture with a Wayland window in front (which the X11 grab
    never sees) and with the X11 game in front (which both could see); and again after
    `run` starts anew (KDE keeps the binding under the session token)."""
    media = Media()
    wl = []

    def wayland_front():
        wl.append(desktop.wayland_window("Wayland Front"))
        reference_once(wayland_window_shows)

    def x11_front():
        for w in wl:
            w.close()
        wl.clear()
        subprocess.run(["xdotool", "windowactivate", "--sync", str(int(game.id, 16))], timeout=20)
        time.sleep(0.5)

    try:
        first = kde_run_and_press(media, [wayland_front, x11_front])
        check("kde: F11 through KWin with a Wayland window in front captures once", first[:1] == [["uploaded"]],
              first)
        check("kde: F11 through KWin with the X11 game in front captures once", first[1:] == [["uploaded"]], first)
        again = kde_run_and_press(media, [wayland_front])
        check("kde: after run starts again, F11 still captures once", again == [["uploaded"]], again)
    finally:
        for w in wl:
            w.close()
        media.close()


def steam_game_in_front():
    """A Steam game as a native Wayland window: its process carries SteamAppId, and a
    library of this user has its manifest. KWin names its process, whose app id gives the
    store name; GNOME names nothing, so the one Steam game running names it, and two
    running games name nothing."""
    apps = os.path.join(os.environ["HOME"], ".local", "share", "Steam", "steamapps")
    os.makedirs(apps, exist_ok=True)
    for appid, name in (("1234560", "Hollow Deep"), ("7654320", "Other Game")):
        with open(os.path.join(apps, "appmanifest_%s.acf" % appid), "w") as f:
            f.write('"AppState"\n{\n\t"appid"\t\t"%s"\n\t"name"\t\t"%s"\n}\n' % (appid, name))
    win = desktop.wayland_window("HD-Win64-Shipping", SteamAppId="1234560", SteamGameId="1234560")
    other = None
    try:
        reference_once(wayland_window_shows)
        rec = window_record()
        check("%s: a Steam game's Wayland window is filed under its store name" % DESK,
              rec.get("game") == "Hollow Deep", rec)
        if DESK == "gnome":
            other = subprocess.Popen(["sleep", "60"], env=dict(os.environ, SteamAppId="7654320"))
            rec = window_record()
            check("gnome: with two Steam games running, a Wayland window is named by neither",
                  rec.get("game") == "", rec)
    finally:
        if other:
            other.kill()
            other.wait(10)
        win.close()
        shutil.rmtree(os.path.join(os.environ["HOME"], ".local", "share", "Steam"))


def gnome_shortcut_report():
    """GNOME 43 offers applications no global shortcuts: what Framehold tells the user
    about its shortcut must say to bind `framehold --capture` in the desktop's keyboard
    settings."""
    p = subprocess.run([os.path.join(STAGE, "fh_hotkey_report"), "f11"], capture_output=True, text=True,
                       timeout=60)
    rec = json.loads(p.stdout) if p.returncode == 0 else {"error": p.stderr.strip()}
    told = rec.get("problem", "") + rec.get("hint", "")
    check("gnome: the shortcut report says to bind `framehold --capture` in the keyboard settings",
          rec.get("registered") is True and "`framehold --capture`" in told and "keyboard settings" in told, rec)


MEDIA_KEYS = "org.gnome.settings-daemon.plugins.media-keys"
CUSTOM = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"


def gsettings(*args):
    p = subprocess.run(["gsettings", *args], capture_output=True, text=True, timeout=20)
    return p.stdout.strip()


def custom_entry(path, key, value=None):
    schema = MEDIA_KEYS + ".custom-keybinding:" + path
    return gsettings("set", schema, key, value) if value is not None else gsettings("get", schema, key)


def uploads_after(media, before, seconds=30, settle=4):
    """How many pictures the service holds once one more than `before` arrived (or the
    time ran out), after waiting `settle` seconds more for a second one."""
    deadline = time.monotonic() + seconds
    while len(media.pictures()) <= before and time.monotonic() < deadline:
        time.sleep(0.3)
    time.sleep(settle)
    return len(media.pictures())


def gnome_desktop_shortcut(game):
    """GNOME 43 binds nothing for Wayland windows. On the user's request Framehold adds
    `framehold --capture` to GNOME's custom keyboard shortcuts (`framehold-cli
    desktop-shortcut add`, as the window's button does): F11 pressed through Mutter then
    gives the running framehold exactly one capture with a Wayland window in front and one
    with the X11 game in front, where its own X11 grab listens too (and still captures
    what reaches Xwayland itself). The user's own custom shortcut stays as it was, and
    removing takes Framehold's entry alone."""
    mine = CUSTOM + "custom0/"
    custom_entry(mine, "name", "Terminal")
    custom_entry(mine, "command", "gnome-terminal")
    custom_entry(mine, "binding", "<Super>t")
    gsettings("set", MEDIA_KEYS, "custom-keybindings", "['%s']" % mine)
    media = Media()
    tray = None
    wl = []
    try:
        subprocess.run([CLI, "config", "set-key"], input="dev\n", text=True, check=True, timeout=30)
        # As a session starts it: GDK_BACKEND is the rig's, for its Wayland windows.
        env = {k: v for k, v in os.environ.items() if k != "GDK_BACKEND"}
        env["FRAMEHOLD_TEST_SERVER_URL"] = media.url
        tray = subprocess.Popen([os.path.join(STAGE, "framehold")], env=env, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(WORK, "framehold.log"), "w"))
        up = time.monotonic() + 30
        while not desktop.has_name("org.framehold.Framehold") and time.monotonic() < up:
            time.sleep(0.2)
        time.sleep(1)  # the engine registers its grab once the settings are read
        p = cli("desktop-shortcut", "add")
        rec = json.loads(p.stdout) if p.returncode == 0 else {"error": p.stderr.strip()}
        check("gnome: desktop-shortcut add makes the entry on F11",
              rec == {"desktop": "GNOME", "added": True, "binding": "F11",
                      "command": "'%s/framehold' --capture" % STAGE}, rec)
        check("gnome: the user's own custom shortcut is kept beside Framehold's",
              gsettings("get", MEDIA_KEYS, "custom-keybindings") == "['%s', '%sframehold/']" % (mine, CUSTOM),
              gsettings("get", MEDIA_KEYS, "custom-keybindings"))
        time.sleep(2)  # GNOME grabs the new key

        wl.append(desktop.wayland_window("Wayland Front"))
        reference_once(wayland_window_shows)
        before = len(media.pictures())
        desktop.mutter_key(0xFFC8)
        got = uploads_after(media, before)
        check("gnome: F11 through Mutter with a Wayland window in front captures once", got == before + 1,
              "%d new pictures" % (got - before))
        wl.pop().close()
        subprocess.run(["xdotool", "windowactivate", "--sync", str(int(game.id, 16))], timeout=20)
        time.sleep(0.5)
        rec = window_record()
        check("gnome: the X11 game has the focus again", rec.get("game") == "Starfall Odyssey", rec)
        before = len(media.pictures())
        desktop.mutter_key(0xFFC8)
        got = uploads_after(media, before)
        check("gnome: F11 through Mutter with the X11 game in front captures once", got == before + 1,
              "%d new pictures" % (got - before))
        # Keys sent through Mutter's RemoteDesktop never reach Xwayland's grabs on this rig;
        # XTest goes into Xwayland directly: Framehold's X11 grab still listens.
        before = len(media.pictures())
        subprocess.run(["xdotool", "key", "F11"], timeout=20)
        got = uploads_after(media, before)
        check("gnome: the X11 grab still captures in the X11 game, once", got == before + 1,
              "%d new pictures" % (got - before))

        p = cli("desktop-shortcut", "remove")
        rec = json.loads(p.stdout) if p.returncode == 0 else {"error": p.stderr.strip()}
        check("gnome: desktop-shortcut remove takes Framehold's entry away", rec.get("added") is False, rec)
        check("gnome: and nothing else",
              gsettings("get", MEDIA_KEYS, "custom-keybindings") == "['%s']" % mine
              and custom_entry(mine, "binding") == "'<Super>t'"
              and custom_entry(mine, "command") == "'gnome-terminal'",
              gsettings("get", MEDIA_KEYS, "custom-keybindings"))
    finally:
        for w in wl:
            w.close()
        if tray:
            stop(tray)
        media.close()


def main():
    if DESK == "kde":
        # Parked where it covers the fewest pixels.
        subprocess.run([os.path.join(STAGE, "fh_kwin_fake_input"), "pointer", str(W - 1), str(H - 1)], check=True)
    else:
        gnome_first_capture_asks()
        gnome_permission()
        gnome_shortcut_report()
    game_pattern = pattern(3)
    game = desktop.x11_window(os.path.join(STAGE, "fh_testwin"), "Starfall Odyssey — Main Menu", "Starfall", 3)
    try:
        x11_game_in_front(game_pattern)
        wayland_window_in_front()
        steam_game_in_front()
        if DESK == "kde":
            kde_two_presses_without_pictures_folder()
            kde_global_shortcut(game)
        else:
            gnome_desktop_shortcut(game)
    finally:
        game.close()
    print("%d failed: %s" % (len(failures), ", ".join(failures)) if failures else "all passed", flush=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
