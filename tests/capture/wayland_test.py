#!/usr/bin/python3
"""Capture on a Wayland desktop, end to end (run inside scripts/with-wayland.sh).

Usage: wayland_test.py FRAMEHOLD_CLI FRAMEHOLD_MEDIA WAYLAND_WINDOW_PY

For each case (an X11 game full screen, a native Wayland window full screen
with an X11 window hidden behind it, an X11 game in a floating window):
`framehold-cli window` names the right game (the Wayland window's through
sway's IPC; never the hidden window, nor anything on an empty workspace),
`framehold-cli capture` equals grim's picture as decoded pixels, and
`framehold-cli run` uploads the same picture on SIGUSR1 and on the shortcut
pressed through the compositor, where the X11 grab can see it (X11 window
focused), and takes nothing on a press it cannot see (Wayland window
focused). Uploads go to framehold-media on loopback.
"""
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

cli, media_bin, window_py = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="wayland-test.", dir=os.environ["HOME"])
failures = []
procs = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def spawn(args, env=None, **kw):
    p = subprocess.Popen(args, env=dict(os.environ, **(env or {})), **kw)
    procs.append(p)
    return p


# What was read of each process's standard output past its last whole line:
# two lines can arrive in one read, and select() cannot see a second line
# that already sits in a reader's buffer.
_unread = {}


def read_line(p, seconds):
    """The next line of p's standard output, or None after `seconds`."""
    buf = _unread.get(p.pid, b"")
    deadline = time.monotonic() + seconds
    while b"\n" not in buf:
        left = deadline - time.monotonic()
        ready = left > 0 and select.select([p.stdout], [], [], left)[0]
        chunk = os.read(p.stdout.fileno(), 65536) if ready else b""
        if not chunk:
            _unread[p.pid] = buf
            return None
        buf += chunk
    line, _unread[p.pid] = buf.split(b"\n", 1)
    return line.decode().strip()


def rgb(path, crop=None):
    """(width, height, RGB bytes) of a picture, optionally cut to (x, y, w, h)."""
    pb = GdkPixbuf.Pixbuf.new_from_file(path)
    if crop:
        pb = pb.new_subpixbuf(*crop).copy()
    w, h, n, stride = pb.get_width(), pb.get_height(), pb.get_n_channels(), pb.get_rowstride()
    data = pb.get_pixels()
    out = bytearray()
    for y in range(h):
        row = data[y * stride:y * stride + w * n]
        out += bytes(row) if n == 3 else bytes(b for i, b in enumerate(row) if i % 4 != 3)
    return w, h, bytes(out)


def signal_taken(pid, sig, seconds=30):
    """True once sig, sent to the process, no longer waits in its pending set
    (/proc's ShdPnd): the process has taken it."""
    bit = 1 << (sig - 1)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open("/proc/%d/status" % pid) as f:
            pending = next(int(line.split()[1], 16) for line in f if line.startswith("ShdPnd:"))
        if not pending & bit:
            return True
        time.sleep(0.01)
    return False


def grim(name, crop=None):
    path = os.path.join(work, name)
    subprocess.run(["grim", path], check=True)
    return rgb(path, crop)


def settled(name, crop=None):
    """grim's picture once the screen has stopped changing: a window that
    has drawn may still be on its way to the screen (a size change, a frame
    the compositor has not shown yet), more so on a loaded machine."""
    last = grim(name, crop)
    for _ in range(30):
        time.sleep(0.3)
        now = grim(name, crop)
        if now == last:
            return now
        last = now
    raise SystemExit("the screen did not settle")


def differs(a, b):
    """Why two pictures differ, for the failure message."""
    if a[:2] != b[:2]:
        return "sizes %s and %s" % (a[:2], b[:2])
    n = sum(1 for x, y in zip(a[2], b[2]) if x != y)
    return "%d of %d bytes differ" % (n, len(a[2]))


def sway(*args):
    return subprocess.run(["swaymsg", *args], check=True, capture_output=True, text=True).stdout


def rect_of(title):
    def walk(node):
        if node.get("name") == title:
            return node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = walk(child)
            if found:
                return found
        return None

    node = walk(json.loads(sway("-t", "get_tree")))
    r = node["rect"]
    return r["x"], r["y"], r["width"], r["height"]


def window(title, seed, size, backend):
    p = spawn([window_py, title, str(seed), size], env={"GDK_BACKEND": backend},
              stdout=subprocess.PIPE)
    line = read_line(p, 20)
    if line != "drawn":
        raise SystemExit("window %s did not show: %r" % (title, line))
    return p


def stop(p):
    p.terminate()
    p.wait(10)


def cli_json(*args):
    r = subprocess.run([cli, *args], capture_output=True, text=True, timeout=90)
    if r.returncode != 0:
        return None, r.stderr.strip()
    return json.loads(r.stdout), ""


def stored_uploads(data):
    """The PNG files framehold-media holds, oldest first."""
    found = []
    for root, _, files in os.walk(data):
        for f in files:
            path = os.path.join(root, f)
            with open(path, "rb") as fh:
                if fh.read(8) == b"\x89PNG\r\n\x1a\n":
                    found.append((os.stat(path).st_mtime_ns, path))
    return [p for _, p in sorted(found)]


# The media service and the headless mode, shared by every case.
key = "wayland-test-key"
data = os.path.join(work, "media")
media = spawn([media_bin, "--port", "0", "--data", data],
              env={"FRAMEHOLD_MEDIA_API_KEY": key}, stdout=subprocess.PIPE)
listening = read_line(media, 20) or ""
server = listening.split("listening on ")[-1]
run = spawn([cli, "run", "--shortcut", "f11", "--server", server],
            env={"FRAMEHOLD_API_KEY": key}, stdout=subprocess.PIPE)
hello = json.loads(read_line(run, 20) or "{}")
check(hello.get("listening") is True, "run listens for f11 through the X11 grab: %s" % hello)


def press_and_upload(how, expect_capture, reference, game):
    """Triggers one capture of `run` and checks its upload against reference."""
    before = len(stored_uploads(data))
    if how == "SIGUSR1":
        run.send_signal(signal.SIGUSR1)
    else:
        # wtype uploads its own keymap first, which moves key codes: the
        # pause lets Xwayland take the new map before the press.
        subprocess.run(["wtype", "-s", "1500", "-k", "F11"], check=True)
    line = read_line(run, 30 if expect_capture else 4)
    if not expect_capture:
        check(line is None, "%s: the press is not seen (%r)" % (how, line))
        return
    result = json.loads(line or "{}")
    check(result.get("result") == "uploaded" and result.get("game") == game,
          "%s: uploaded under %r: %s" % (how, game, line))
    files = stored_uploads(data)
    check(len(files) == before + 1, "%s: one file stored" % how)
    if len(files) == before + 1:
        check(rgb(files[-1]) == reference, "%s: the upload equals grim's picture" % how)


def case(name, front, game, shortcut_seen, crop=None):
    print("== " + name, flush=True)
    got, err = cli_json("window")
    check(got is not None and got["game"] == game,
          "%s: window names the game %r: %s %s" % (name, game, got, err))
    out = os.path.join(work, name + ".png")
    reference = settled(name + "-grim.png", crop)
    got, err = cli_json("capture", "-o", out)
    check(got is not None, "%s: capture succeeds %s" % (name, err))
    if got is not None:
        got = rgb(out)
        check(got == reference, "%s: capture equals grim's picture (%s)" %
              (name, "yes" if got == reference else differs(got, reference)))
    press_and_upload("SIGUSR1", True, reference, game)
    press_and_upload("f11", shortcut_seen, reference, game)
    stop(front)


try:
    hidden = window("Hidden X11 Game", 1, "full", "x11")
    case("x11-fullscreen", hidden, "Hidden X11 Game", True)
    hidden = window("Hidden X11 Game", 1, "full", "x11")
    native = window("Native Wayland", 2, "full", "wayland")
    case("wayland-fullscreen", native, "Native Wayland", False)
    check(not os.path.lexists("/tmp/out.png"), "the portal's file is gone")
    # Captures at once, in one process and in two: the portal gives every
    # picture the same file, so the requests must not overlap.
    native = window("Native Wayland", 4, "full", "wayland")
    reference = settled("burst-grim.png")
    outs = [os.path.join(work, "both%d.png" % i) for i in range(2)]
    both = [spawn([cli, "capture", "-o", out], stdout=subprocess.DEVNULL) for out in outs]
    check([p.wait(90) for p in both] == [0, 0] and all(rgb(o) == reference for o in outs),
          "two framehold-cli capture at once both equal grim's picture")
    before = len(stored_uploads(data))
    run.send_signal(signal.SIGUSR1)
    # Two signals pending at once are one: the second goes once the first
    # is taken.
    check(signal_taken(run.pid, signal.SIGUSR1), "run takes SIGUSR1")
    run.send_signal(signal.SIGUSR1)
    lines = [read_line(run, 30), read_line(run, 30)]
    check(all('"uploaded"' in (line or "") for line in lines), "two presses, two uploads: %s" % lines)
    files = stored_uploads(data)[before:]
    check(len(files) == 2 and all(rgb(f) == reference for f in files),
          "both uploads equal grim's picture")
    stop(native)
    # wlroots' portal writes to /tmp/out.png whatever is there: a link put
    # there is refused, and the capture fails as such, never as a picture.
    # (The screen copy serves first on sway: the portal is asked for here.)
    native = window("Native Wayland", 2, "full", "wayland")
    decoy = os.path.join(work, "decoy")
    os.symlink(decoy, "/tmp/out.png")
    try:
        r = subprocess.run([cli, "capture", "-o", os.path.join(work, "no.png")],
                           env=dict(os.environ, FRAMEHOLD_NO_SCREENCOPY="1"),
                           capture_output=True, text=True, timeout=90)
        check(r.returncode == 1 and "cannot capture display: " in r.stderr
              and "/tmp/out.png is a symbolic link" in r.stderr,
              "a link at the portal's file fails the capture: %d %r" % (r.returncode, r.stderr))
        check(os.path.islink("/tmp/out.png"), "the link is left alone")
    finally:
        os.unlink("/tmp/out.png")
    stop(native)
    # An empty workspace in front: nothing to name, and nothing named in its
    # place (the X11 game is still there, on the other workspace).
    sway("workspace", "9")
    got, err = cli_json("window")
    check(got is not None and got["game"] == "" and got["title"] == "",
          "empty workspace: window names nothing: %s %s" % (got, err))
    sway("workspace", "1")
    stop(hidden)
    # Floating from its first frame, so that it is drawn at its size once.
    # (one rule per command: through IPC a comma would end the rule)
    for rule in ("floating enable", "resize set 640 360", "move position 100 80"):
        sway('for_window [title="^Windowed Game"] ' + rule)
    windowed = window("Windowed Game — Level 2", 3, "640x360", "x11")
    case("x11-windowed", windowed, "Windowed Game", True, crop=rect_of("Windowed Game — Level 2"))
finally:
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
