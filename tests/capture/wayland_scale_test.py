#!/usr/bin/python3
"""Captures of native Wayland windows on scaled outputs (run inside
scripts/with-wayland.sh).

Usage: wayland_scale_test.py FRAMEHOLD_CLI WAYLAND_WINDOW_PY

For an output at scale 2, one at 1.5, and two outputs at scales 1 and 2
side by side, with a native Wayland window full screen on each:
`framehold-cli capture` of each display equals grim's picture of its output
(`grim -o NAME`), through the compositor's screen copy and through the
Screenshot portal (FRAMEHOLD_NO_SCREENCOPY=1). The portal's picture holds
every output at the largest scale: a scale-1 output there is resampled, and
at 1.5 grim resamples its own picture; those are compared within a
tolerance, everything else pixel for pixel. A link at the
portal's file (/tmp/out.png) tells which path served: it fails the portal,
never the screen copy.
"""
import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

cli, window_py = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="wayland-scale.", dir=os.environ["HOME"])
failures = []
procs = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def rgb(path):
    pb = GdkPixbuf.Pixbuf.new_from_file(path)
    w, h, n, stride = pb.get_width(), pb.get_height(), pb.get_n_channels(), pb.get_rowstride()
    data = pb.get_pixels()
    out = bytearray()
    for y in range(h):
        row = data[y * stride:y * stride + w * n]
        out += bytes(row) if n == 3 else bytes(b for i, b in enumerate(row) if i % 4 != 3)
    return w, h, bytes(out)


def sway(*args):
    subprocess.run(["swaymsg", *args], check=True, capture_output=True)


def grim(output, name):
    """grim's picture of the output once the screen has stopped changing."""
    path = os.path.join(work, name)
    last = None
    for _ in range(30):
        subprocess.run(["grim", "-o", output, path], check=True)
        now = rgb(path)
        if now == last:
            return now
        last = now
        time.sleep(0.3)
    raise SystemExit("the screen did not settle")


def window(title, seed):
    p = subprocess.Popen([window_py, title, str(seed), "full"],
                         env=dict(os.environ, GDK_BACKEND="wayland"), stdout=subprocess.PIPE)
    procs.append(p)
    if p.stdout.readline().decode().strip() != "drawn":
        raise SystemExit("window %s did not show" % title)
    return p


def capture(name, at, portal):
    out = os.path.join(work, name + ".png")
    env = dict(os.environ, FRAMEHOLD_NO_SCREENCOPY="1") if portal else os.environ
    r = subprocess.run([cli, "capture", "--at", at, "-o", out], env=env, capture_output=True,
                       text=True, timeout=90)
    return (rgb(out) if r.returncode == 0 else None), r.stderr


def near(a, b):
    """Same size, and resampling's differences only: small on average, none large."""
    if a[:2] != b[:2]:
        return False, "sizes %s and %s" % (a[:2], b[:2])
    diffs = [abs(x - y) for x, y in zip(a[2], b[2])]
    mean, worst = sum(diffs) / len(diffs), max(diffs)
    return mean < 2 and worst < 96, "mean difference %.2f, largest %d" % (mean, worst)


def same(a, b):
    """Why two pictures differ: the number of bytes, and where."""
    if a[:2] != b[:2]:
        return "sizes %s and %s" % (a[:2], b[:2])
    at = [i // 3 for i, (x, y) in enumerate(zip(a[2], b[2])) if x != y]
    xs, ys = [i % a[0] for i in at], [i // a[0] for i in at]
    return "%d of %d bytes differ, in x %d-%d, y %d-%d" % (
        len(at), len(a[2]), min(xs), max(xs), min(ys), max(ys))


def case(name, at, output, resampled_by_portal=False, resampled_by_grim=False):
    for portal in (False, True):
        how = "%s (%s)" % (name, "portal" if portal else "screen copy")
        # At a fractional scale sway redraws the output when it is copied,
        # and a redraw may differ from the last in a few pixels: the capture
        # is compared with grim's picture taken right after it, a few times.
        for _ in range(3):
            grim(output, name + "-grim.png")
            got, err = capture(name + ("-portal" if portal else ""), at, portal)
            reference = rgb(os.path.join(work, name + "-grim.png"))
            if got is None:
                break
            if (resampled_by_portal and portal) or resampled_by_grim:
                ok, why = near(got, reference)
            else:
                ok, why = got == reference, "yes" if got == reference else same(got, reference)
            subprocess.run(["grim", "-o", output, os.path.join(work, name + "-after.png")],
                           check=True)
            after = rgb(os.path.join(work, name + "-after.png"))
            if ok or after != reference:
                break
        if got is None:
            check(False, "%s: capture fails: %s" % (how, err))
        else:
            check(ok, "%s equals grim -o %s%s: %s" % (
                how, output,
                " within resampling" if (resampled_by_portal and portal) or resampled_by_grim else "",
                why))


try:
    # Which path serves: a link at the portal's file fails the portal only.
    sway("output", "HEADLESS-1", "resolution", "2560x1440", "scale", "2")
    front = window("Scaled Wayland", 5)
    os.symlink(os.path.join(work, "decoy"), "/tmp/out.png")
    try:
        got, err = capture("direct", "10,10", False)
        check(got is not None and got[:2] == (2560, 1440) and "Screenshot portal" not in err,
              "the screen copy serves, without the portal: %s" % err.strip())
        got, err = capture("fallback", "10,10", True)
        check(got is None and "/tmp/out.png is a symbolic link" in err
              and err.count("use the Screenshot portal: FRAMEHOLD_NO_SCREENCOPY=1") == 1,
              "FRAMEHOLD_NO_SCREENCOPY=1 goes to the portal and says so once: %s" % err.strip())
    finally:
        os.unlink("/tmp/out.png")

    case("scale-2", "10,10", "HEADLESS-1")
    sway("output", "HEADLESS-1", "scale", "1.5")
    # At 1.5 grim draws even one output through its own scaling (1706 units
    # at 1.5 make 2559 columns, stretched to the 2560 the output has), where
    # the screen copy gives the output's pixels as they are.
    case("scale-1.5", "10,10", "HEADLESS-1", resampled_by_grim=True)
    front.terminate()

    # Scales 1 and 2 side by side; the portal draws both at 2.
    sway("create_output")
    sway("output", "HEADLESS-1", "resolution", "1280x720", "scale", "1", "position", "0", "0")
    sway("output", "HEADLESS-2", "resolution", "2560x1440", "scale", "2", "position", "1280", "0")
    sway("focus", "output", "HEADLESS-1")
    window("Left Wayland", 6)
    sway("focus", "output", "HEADLESS-2")
    window("Right Wayland", 7)
    case("mixed-scale-1", "10,10", "HEADLESS-1", resampled_by_portal=True)
    case("mixed-scale-2", "1300,10", "HEADLESS-2")
finally:
    for p in procs:
        if p.poll() is None:
            p.terminate()
            p.wait(10)

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
