"""The tray window's page in WebKitGTK with a scripted bridge.

    page_test.py PAGE_DIR FONTS_DIR ARTEFACT_DIR [unittest arguments]

Runs under an X server with a window manager (scripts/with-x11.sh --wm):
key presses are real, sent with xdotool into the page's window. Screenshots
of both colour schemes are written to ARTEFACT_DIR.
"""

import os
import sys
import unittest

from harness import Page, Server, bridge_error, pump, xdotool

PAGE_DIR, FONTS_DIR, ARTEFACTS = sys.argv[1:4]
server = None

DASH = "–"
BULLETS = "••••••••  (paste a new key to replace)"
HINT = (
    "Press it in any game to capture the screen and send it straight up. "
    "A function key works on its own; anything else needs a modifier."
)
KIB, MIB = 1024, 1024 * 1024

NOT_CONFIGURED = {
    "configured": False, "server_url": "http://127.0.0.1:8787", "shortcut": "f11", "shortcut_error": "",
    "captured": 0, "uploaded": 0, "pending": 0, "last_game": "", "last_at": "", "last_error": "",
}
CONFIGURED = dict(NOT_CONFIGURED, configured=True, captured=3, uploaded=2, pending=1)
USAGE = {"used": 85 * MIB, "limit": 100 * MIB, "tier": "pro", "allow_video": False}


def state(**fields):
    return {"resolve": dict(CONFIGURED, **fields)}


def scripted(st=None, usage=None, **more):
    """The bridge's script: GetState and GetUsage answer at once."""
    script = {"GetState": {"resolve": st or CONFIGURED}, "GetUsage": {"resolve": usage or USAGE}}
    script.update(more)
    return script


def counters(page):
    return [page.text(i) for i in ("stat-captured", "stat-uploaded", "stat-pending")]


def dot(page):
    return page.attr("status-dot", "class")


def bar(page):
    return page.js("const b = document.getElementById('usage-bar'); return [b.style.width, b.className];")


def heading(page):
    return page.js("return document.querySelector('#setup-card h2').textContent;")


def snapshot(page):
    """What the page shows, for comparisons before and after an event."""
    return page.js(
        "return [...document.querySelectorAll('[id]')].map(e => [e.id, e.className, e.hidden, e.textContent,"
        " e.value ?? null, e.placeholder ?? null, e.style.width]);"
    )


class Startup(unittest.TestCase):
    def test_texts_before_the_first_state(self):
        with Page(server, {}) as page:  # GetState never answers
            self.assertEqual(page.ops(), ["GetState"])
            self.assertEqual(page.intervals(), [2000, 30000])
            self.assertEqual(page.js("return [document.title, document.documentElement.lang];"), ["Framehold", "en"])
            self.assertEqual(counters(page), [DASH] * 3)
            self.assertEqual(dot(page), "dot off")
            self.assertEqual(page.text("usage-text"), "not connected")
            self.assertEqual(page.text("usage-tier"), DASH)
            for line in ("last-capture", "sync-error", "shortcut-error", "setup-error"):
                self.assertIsNone(page.line(line), line)
            texts = page.js(
                "const t = (s) => document.querySelector(s).textContent.trim();"
                "const a = (s, n) => document.querySelector(s).getAttribute(n);"
                "return {title: t('h1'), gallery: t('#btn-gallery'), galleryTip: a('#btn-gallery', 'title'),"
                " headings: [...document.querySelectorAll('h2')].map(h => h.textContent),"
                " labels: [...document.querySelectorAll('.label')].map(l => l.textContent),"
                " shortcutPlaceholder: a('#shortcut', 'placeholder'), readonly: document.getElementById('shortcut').readOnly,"
                " test: t('#btn-capture'), testTip: a('#btn-capture', 'title'), hint: t('#shortcut-hint'),"
                " plan: t('#btn-plan'), keyType: a('#api-key', 'type'), keyPlaceholder: a('#api-key', 'placeholder'),"
                " save: t('#btn-save-key'), keyHint: t('#setup-card .hint'), quit: t('#btn-quit')};"
            )
            self.assertEqual(texts, {
                "title": "Framehold", "gallery": "Gallery ↗", "galleryTip": "Open gallery in browser",
                "headings": ["Captures", "Shortcut", "Storage", "API key"],
                "labels": ["Taken", "Uploaded", "Sending"],
                "shortcutPlaceholder": "Click, then press the keys", "readonly": True,
                "test": "Test", "testTip": "Take one now", "hint": HINT,
                "plan": "Change plan ↗", "keyType": "password", "keyPlaceholder": "Paste API key from the web UI",
                "save": "Save", "keyHint": "Create one at Framehold → API Keys.", "quit": "Quit Framehold",
            })
            self.assertEqual(
                page.js("return [...document.querySelectorAll('h2')].map(h => getComputedStyle(h).textTransform);"),
                ["uppercase"] * 4,
            )

    def test_usage_waits_for_the_first_state_and_needs_a_key(self):
        with Page(server, {"GetUsage": {"resolve": USAGE}}) as page:
            [first] = page.pending("GetState")
            self.assertEqual(page.ops(), ["GetState"])
            page.answer(first, {"resolve": CONFIGURED})
            self.assertEqual(page.ops(), ["GetState", "GetUsage"])
            self.assertEqual(page.text("usage-text"), "85.0 MB / 100.0 MB")

        for first_answer in ({"resolve": NOT_CONFIGURED}, {"reject": bridge_error("bridge not ready")}):
            with self.subTest(first_answer=first_answer), Page(server, {"GetState": first_answer}) as page:
                page.advance(30000)
                self.assertNotIn("GetUsage", page.ops())
                self.assertEqual(page.text("usage-text"), "enter your API key below")
                self.assertEqual(page.text("usage-tier"), DASH)
                self.assertEqual(bar(page)[0], "0%")
                self.assertEqual(counters(page), [DASH] * 3)
                self.assertEqual(dot(page), "dot off")

    def test_requests_stay_inside_the_program(self):
        with Page(server, scripted()) as page:
            page.js("await document.fonts.ready;")
            faces = page.js(
                "return [...document.fonts].filter(f => f.status !== 'unloaded')"
                ".map(f => [f.family, f.weight, f.status]);"
            )
            self.assertTrue(faces, "no font face was used")
            for family, weight, status in faces:
                self.assertEqual(status, "loaded", "%s %s" % (family, weight))
            self.assertEqual({(f, w) for f, w, _ in faces},
                             {("Lato", "400"), ("Lato", "700"), ("Geist Mono", "400"), ("Geist Mono", "500")})
            for uri in server.requests:
                path = uri[len("fhpage://app"):]
                self.assertTrue(path in ("/", "/bridge.js", "/page.css", "/page.js") or
                                (path.startswith("/fonts/") and path.endswith(".woff2") and
                                 os.path.isfile(os.path.join(FONTS_DIR, path[len("/fonts/"):]))), uri)


class Refresh(unittest.TestCase):
    def test_state_table(self):
        long_game = "The Elder Chronicles of an Extraordinarily Long Title: Remastered Anniversary Edition"
        cases = [
            # name, state, counters, dot, last-capture, sync-error, shortcut-error, field, heading, placeholder
            ("without key", NOT_CONFIGURED, [DASH] * 3, "dot off", None, None, None, "f11",
             "API key", "Paste API key from the web UI"),
            ("configured", CONFIGURED, ["3", "2", "1"], "dot ", None, None, None, "f11", "API key (configured)", BULLETS),
            ("millions", dict(CONFIGURED, captured=1234567, uploaded=1234560, pending=7, last_game=long_game),
             ["1234567", "1234560", "7"], "dot ", "Last filed under " + long_game, None, None, "f11",
             "API key (configured)", BULLETS),
            ("upload error", dict(CONFIGURED, last_error="upload: status 500", shortcut="ctrl+shift+s"),
             ["3", "2", "1"], "dot err", None, "upload: status 500", None, "ctrl+shift+s",
             "API key (configured)", BULLETS),
            ("shortcut error", dict(CONFIGURED, shortcut_error="hotkey: failed to register"),
             ["3", "2", "1"], "dot err", None, None, "hotkey: failed to register", "f11",
             "API key (configured)", BULLETS),
            ("errors without key", dict(NOT_CONFIGURED, last_error="x", shortcut_error="y", last_game="Doom"),
             [DASH] * 3, "dot off", "Last filed under Doom", "x", "y", "f11", "API key", "Paste API key from the web UI"),
            ("all well again", dict(CONFIGURED, shortcut="alt+f4"), ["3", "2", "1"], "dot ", None, None, None,
             "alt+f4", "API key (configured)", BULLETS),
            ("missing shortcut", {k: v for k, v in CONFIGURED.items() if k != "shortcut"}, ["3", "2", "1"], "dot ",
             None, None, None, "", "API key (configured)", BULLETS),
        ]
        with Page(server, scripted(NOT_CONFIGURED)) as page:
            for name, st, nums, dot_class, last, sync, sc_err, field, head, placeholder in cases:
                with self.subTest(name):
                    page.set_rule("GetState", {"resolve": st})
                    page.advance(2000)
                    self.assertEqual(counters(page), nums)
                    self.assertEqual(dot(page), dot_class)
                    self.assertEqual(page.line("last-capture"), last)
                    self.assertEqual(page.line("sync-error"), sync)
                    self.assertEqual(page.line("shortcut-error"), sc_err)
                    self.assertEqual(page.value("shortcut"), field)
                    self.assertEqual(heading(page), head)
                    self.assertEqual(page.attr("api-key", "placeholder"), placeholder)

    def test_usage_table(self):
        cases = [
            # used, limit, tier, text, width, bar class
            (0, 0, "free", "0 B / 0 B", "0%", ""),
            (0, 1000, "free", "0 B / 1000 B", "0%", ""),
            (799, 1000, "free", "799 B / 1000 B", "79.9%", ""),
            (800, 1000, "free", "800 B / 1000 B", "80%", "warn"),
            (949, 1000, "pro", "949 B / 1000 B", "94.9%", "warn"),
            (950, 1000, "pro", "950 B / 1000 B", "95%", "full"),
            (85 * MIB, 100 * MIB, "pro", "85.0 MB / 100.0 MB", "85%", "warn"),
            (3 * KIB, 2 * KIB, "pro", "3.0 KB / 2.0 KB", "100%", "full"),
            (5, 0, "free", "5 B / 0 B", "0%", ""),
        ]
        with Page(server, scripted()) as page:
            for used, limit, tier, text, width, bar_class in cases:
                with self.subTest(used=used, limit=limit):
                    page.set_rule("GetUsage", {"resolve": {"used": used, "limit": limit, "tier": tier}})
                    page.advance(30000)
                    self.assertEqual(page.text("usage-text"), text)
                    self.assertEqual(page.text("usage-tier"), tier)
                    self.assertEqual(bar(page), [width, bar_class])
            # The width is set with one decimal.
            page.set_rule("GetUsage", {"resolve": {"used": 1, "limit": 3, "tier": "x"}})
            page.advance(30000)
            self.assertEqual(page.js("return document.getElementById('usage-bar').style.width;"), "33.3%")

    def test_byte_counts(self):
        cases = [(0, "0 B"), (1023, "1023 B"), (1536, "1.5 KB"), (1048575, "1024.0 KB"), (MIB, "1.0 MB"),
                 (5 * 1024**3, "5.0 GB"), (1024**5, "1024.0 TB"), (3 * 1024**5, "3072.0 TB"),
                 (None, "?"), ("12", "?"), ("missing", "?")]
        with Page(server, scripted()) as page:
            for used, text in cases:
                with self.subTest(used=used):
                    usage = {"limit": 1024, "tier": "free"}
                    if used != "missing":
                        usage["used"] = used
                    page.set_rule("GetUsage", {"resolve": usage})
                    page.advance(30000)
                    self.assertEqual(page.text("usage-text"), text + " / 1.0 KB")

    def test_the_last_answer_to_arrive_wins(self):
        for order in ("older last", "newer last"):
            with self.subTest(order), Page(server, {"GetUsage": {"resolve": USAGE}}) as page:
                page.answer(page.pending("GetState")[0], {"resolve": CONFIGURED})
                page.advance(2000)
                page.advance(2000)  # the first poll is still out: the second is not held back
                older, newer = page.pending("GetState")
                first, last = (newer, older) if order == "older last" else (older, newer)
                page.answer(first, state(captured=100 + first))
                self.assertEqual(page.text("stat-captured"), str(100 + first))
                page.answer(last, state(captured=100 + last))
                self.assertEqual(page.text("stat-captured"), str(100 + last))

            with self.subTest("usage " + order), Page(server, {"GetState": {"resolve": CONFIGURED}}) as page:
                page.answer(page.pending("GetUsage")[0], {"resolve": USAGE})
                page.advance(30000)
                page.advance(30000)
                older, newer = page.pending("GetUsage")
                first, last = (newer, older) if order == "older last" else (older, newer)
                page.answer(first, {"resolve": dict(USAGE, tier="tier%d" % first)})
                page.answer(last, {"resolve": dict(USAGE, tier="tier%d" % last)})
                self.assertEqual(page.text("usage-tier"), "tier%d" % last)


class Failures(unittest.TestCase):
    def test_get_state_fails(self):
        with Page(server, scripted(dict(CONFIGURED, last_game="Doom", last_error="e"))) as page:
            before = snapshot(page)
            page.set_rule("GetState", {"reject": bridge_error("bridge gone")})
            page.advance(2000)
            page.advance(2000)
            self.assertEqual(page.ops().count("GetState"), 3)
            self.assertEqual(snapshot(page), before)

    def test_get_usage_fails(self):
        with Page(server, scripted()) as page:
            page.set_rule("GetUsage", {"reject": bridge_error("usage: status 502")})
            page.advance(30000)
            self.assertEqual(page.text("usage-text"), "couldn't load usage")
            self.assertEqual(page.text("usage-tier"), "pro")
            self.assertEqual(bar(page), ["85%", "warn"])

    def test_save_api_key(self):
        refused = bridge_error("config: no Secret Service")
        with Page(server, scripted(NOT_CONFIGURED)) as page:
            page.set_rule("SaveAPIKey", {"reject": refused})
            page.js("document.getElementById('api-key').value = '  key-1 ';")
            page.click("btn-save-key")
            self.assertEqual(page.calls("SaveAPIKey")[-1]["args"], ["key-1"])
            self.assertEqual(page.line("setup-error"), "Error: " + refused)
            page.advance(2000)  # a refresh leaves it: it stays until the next Save
            self.assertEqual(page.line("setup-error"), "Error: " + refused)

            # A blank field sends nothing and hides the earlier message.
            page.js("document.getElementById('api-key').value = ' \\t ';")
            page.click("btn-save-key")
            self.assertEqual(len(page.calls("SaveAPIKey")), 1)
            self.assertIsNone(page.line("setup-error"))

            # Success: the field empties, then the state and then the usage
            # are refreshed, each after the other has finished.
            page.set_rule("SaveAPIKey", {"resolve": {}})
            page.set_rule("GetState", None)
            page.js("document.getElementById('api-key').value = 'key-2';")
            page.click("btn-save-key")
            self.assertEqual(page.value("api-key"), "")
            self.assertEqual(page.ops()[-2:], ["SaveAPIKey", "GetState"])
            page.answer(page.pending("GetState")[-1], {"resolve": CONFIGURED})
            self.assertEqual(page.ops()[-1], "GetUsage")
            self.assertEqual(page.text("usage-text"), "85.0 MB / 100.0 MB")
            self.assertEqual(heading(page), "API key (configured)")

    def test_capture_now(self):
        not_configured = bridge_error("not configured")
        for held, shown_after in (("", None), ("hotkey: failed to register", "hotkey: failed to register")):
            with self.subTest(state_error=held), Page(server, scripted(dict(CONFIGURED, shortcut_error=held))) as page:
                page.set_rule("CaptureNow", {"reject": not_configured})
                page.click("btn-capture")
                self.assertEqual(page.line("shortcut-error"), "Error: " + not_configured)
                page.advance(2000)
                self.assertEqual(page.line("shortcut-error"), shown_after)
        with Page(server, scripted(CaptureNow={"resolve": {}})) as page:
            before = snapshot(page)
            page.click("btn-capture")
            self.assertEqual(snapshot(page), before)

    def test_open_page_and_quit(self):
        for rule in ({"reject": bridge_error("no browser")}, {"resolve": {}}):
            script = scripted(OpenPage=rule, Quit=rule)
            with self.subTest(rule=rule), Page(server, script) as page:
                before = snapshot(page)
                for button in ("btn-gallery", "btn-plan", "btn-quit"):
                    page.click(button)
                self.assertEqual([(c["op"], c["args"]) for c in page.calls()[2:]],
                                 [("OpenPage", ["/gallery"]), ("OpenPage", ["/billing"]), ("Quit", [])])
                self.assertEqual(snapshot(page), before)


class Recorder(unittest.TestCase):
    """Real key presses (xdotool) in the shortcut field."""

    def record(self, page):
        page.click_element("shortcut")
        page.wait_for(lambda: page.active() == "shortcut", what="focus in the shortcut field")
        self.assertEqual(page.value("shortcut"), "")
        self.assertEqual(page.text("shortcut-hint"), "Press the combination you want.")

    def wait_value(self, page, value):
        page.wait_for(lambda: page.value("shortcut") == value, what="field showing %r" % value)

    def test_combinations(self):
        cases = [
            # presses (xdotool key actions), what the field shows after each, the combination sent
            ([("keydown", "ctrl"), ("keydown", "shift"), ("key", "s")], ["ctrl+", "ctrl+shift+", "ctrl+shift+s"],
             "ctrl+shift+s"),
            ([("keydown", "shift"), ("key", "s")], ["shift+", "shift+s"], "shift+s"),
            ([("key", "F11")], ["f11"], "f11"),
            ([("keydown", "alt"), ("key", "Return")], ["alt+", "alt+enter"], "alt+enter"),
            # Super is the key cmd stands for on Linux.
            ([("keydown", "super"), ("keydown", "ctrl"), ("key", "k")], ["cmd+", "ctrl+cmd+", "ctrl+cmd+k"],
             "ctrl+cmd+k"),
        ]
        with Page(server, scripted(SetShortcut={"resolve": {}})) as page:
            for presses, shown, sent in cases:
                with self.subTest(sent):
                    self.record(page)
                    page.set_rule("GetState", state(shortcut=sent))
                    page.advance(2000)  # a poll while recording leaves the field alone
                    self.assertEqual(page.value("shortcut"), "")
                    before = len(page.calls("SetShortcut"))
                    try:
                        for (action, key), value in zip(presses, shown):
                            xdotool(action, key)
                            self.wait_value(page, value)
                            if value.endswith("+"):
                                self.assertEqual(len(page.calls("SetShortcut")), before)
                    finally:
                        for action, key in presses:
                            if action == "keydown":
                                xdotool("keyup", key)
                    page.wait_for(lambda: page.active() != "shortcut", what="the field to lose focus")
                    self.assertEqual([c["args"] for c in page.calls("SetShortcut")[before:]], [[sent]])
                    self.assertEqual(page.text("shortcut-hint"), HINT)
                    self.wait_value(page, sent)  # the refresh on blur puts the stored text back

    def test_desktop_hint_replaces_the_usual_one_except_while_recording(self):
        said = "the desktop's global shortcut F11 captures in every window, Wayland and X11"
        with Page(server, scripted(dict(CONFIGURED, shortcut_hint=said), SetShortcut={"resolve": {}})) as page:
            page.advance(2000)
            self.assertEqual(page.text("shortcut-hint"), said)
            self.record(page)
            xdotool("key", "F11")
            page.wait_for(lambda: page.active() != "shortcut", what="the field to lose focus")
            self.assertEqual(page.text("shortcut-hint"), said)
            page.set_rule("GetState", state())
            page.advance(2000)
            self.assertEqual(page.text("shortcut-hint"), HINT)

    def test_desktop_shortcut_button_adds_and_removes_the_desktops_entry(self):
        with Page(server, scripted(CONFIGURED, AddDesktopShortcut={"resolve": {}},
                                   RemoveDesktopShortcut={"reject": bridge_error("no dconf")})) as page:
            page.advance(2000)
            self.assertFalse(page.shown("btn-desktop-shortcut"))
            page.set_rule("GetState", state(desktop_shortcut="offered"))
            page.advance(2000)
            self.assertTrue(page.shown("btn-desktop-shortcut"))
            self.assertEqual(page.text("btn-desktop-shortcut"), "Add to GNOME's keyboard shortcuts")
            page.click("btn-desktop-shortcut")
            page.wait_for(lambda: page.calls("AddDesktopShortcut"), what="the call")
            page.set_rule("GetState", state(desktop_shortcut="added"))
            page.advance(2000)
            self.assertEqual(page.text("btn-desktop-shortcut"), "Remove from GNOME's keyboard shortcuts")
            page.click("btn-desktop-shortcut")
            page.wait_for(lambda: page.line("shortcut-error"), what="the refusal")
            self.assertEqual(page.line("shortcut-error"), "Error: " + bridge_error("no dconf"))
            self.assertEqual([c["args"] for c in page.calls("RemoveDesktopShortcut")], [[]])

    def test_refused_combination_keeps_recording(self):
        refused = bridge_error('shortcut "s": a key other than f1-f12 needs a modifier')
        with Page(server, scripted(dict(CONFIGURED, shortcut="f11"), SetShortcut={"reject": refused})) as page:
            self.record(page)
            xdotool("key", "s")
            page.wait_for(lambda: page.line("shortcut-error"), what="the refusal")
            self.assertEqual(page.line("shortcut-error"), "Error: " + refused)
            self.assertEqual(page.calls("SetShortcut")[-1]["args"], ["s"])
            pump(0.2)
            self.assertEqual(page.active(), "shortcut")
            self.assertEqual(page.value("shortcut"), "s")
            page.advance(2000)  # the next refresh removes the message, not the attempt
            self.assertIsNone(page.line("shortcut-error"))
            self.assertEqual(page.value("shortcut"), "s")
            self.assertEqual(page.active(), "shortcut")
            page.set_rule("SetShortcut", {"resolve": {}})
            xdotool("key", "F11")
            page.wait_for(lambda: page.active() != "shortcut", what="the field to lose focus")
            self.assertEqual(page.calls("SetShortcut")[-1]["args"], ["f11"])
            self.wait_value(page, "f11")


    def test_hiding_the_window_ends_recording(self):
        with Page(server, scripted(dict(CONFIGURED, shortcut="ctrl+alt+p"), SetShortcut={"resolve": {}})) as page:
            self.record(page)
            page.window.hide()
            pump(0.3)
            page.window.show()
            page.focus_window()
            self.wait_value(page, "ctrl+alt+p")
            self.assertNotEqual(page.active(), "shortcut")
            self.assertEqual(page.text("shortcut-hint"), HINT)
            xdotool("key", "Tab")
            pump(0.3)
            self.assertEqual(page.calls("SetShortcut"), [])


class Layout(unittest.TestCase):
    """Whatever the page shows fits 380x560: nothing sticks out, nothing
    scrolls, nothing is cut off below, the footer stays at the bottom."""

    LONG = bridge_error("upload: post http://127.0.0.1:8787/v1/media: " + "connection refused; " * 12 +
                        "averyveryverylongwordwithoutanybreakwhatsoever" * 3)
    CASES = [
        ("quiet", CONFIGURED),
        ("busy", dict(CONFIGURED, captured=98765432, uploaded=98765431, pending=1234567,
                      last_game="Ｗｉｄｅ Ｇａｍｅ " + "Extremely Long Game Name " * 6, last_error=LONG,
                      shortcut="ctrl+alt+shift+cmd+f12", shortcut_error=LONG)),
    ]
    USAGE = {"used": 7 * 1024**5, "limit": 1024**4, "tier": "enterprise-unlimited-deluxe-plan"}
    CHECK = """
        const w = innerWidth, h = innerHeight, main = document.querySelector('main');
        const out = [];
        for (const e of document.body.querySelectorAll('*')) {
          const r = e.getBoundingClientRect();
          if (r.width === 0 && r.height === 0) continue;
          if (r.left < 0 || r.top < 0 || r.right > w + 0.5 || r.bottom > h + 0.5) out.push(e.id || e.className);
        }
        for (const e of document.querySelectorAll('.block, .row, .stats, .usage-row'))
          if (e.scrollWidth > e.clientWidth) out.push('wide ' + (e.id || e.className));
        const foot = document.querySelector('footer').getBoundingClientRect();
        return {out, w, h, scrollW: document.documentElement.scrollWidth, scrollH: document.documentElement.scrollHeight,
                clipped: main.scrollHeight - main.clientHeight, footBottom: foot.bottom, fit: document.body.className,
                mainBottom: main.getBoundingClientRect().bottom, footTop: foot.top};
    """

    def test_fits_the_window(self):
        for dark in (False, True):
            for fonts in ("serve", "missing", "hold"):
                for name, st in self.CASES:
                    with self.subTest(dark=dark, fonts=fonts, case=name), \
                            Page(server, scripted(st, self.USAGE, SaveAPIKey={"reject": self.LONG}),
                                 fonts=fonts, dark=dark) as page:
                        if name == "busy":
                            page.js("document.getElementById('api-key').value = 'k';")
                            page.click("btn-save-key")
                        if fonts == "serve":
                            page.js("await document.fonts.ready;")
                        pump(0.1)
                        got = page.js(self.CHECK)
                        self.assertEqual((got["w"], got["h"]), (380, 560))
                        self.assertEqual(got["out"], [])
                        self.assertLessEqual(got["scrollW"], 380)
                        self.assertLessEqual(got["scrollH"], 560)
                        self.assertLessEqual(got["clipped"], 0)
                        self.assertLessEqual(got["mainBottom"], got["footTop"])
                        self.assertAlmostEqual(got["footBottom"], 560 - 18, delta=0.5)
                        if (name, fonts) == ("quiet", "serve"):
                            self.assertEqual(got["fit"], "")  # the page's own spacing, nothing given up

    def test_colour_schemes_and_screenshots(self):
        st = dict(CONFIGURED, captured=1284, uploaded=1279, pending=5, last_game="Starfall Odyssey",
                  last_error="upload: status 503: the service is busy, try again later")
        for dark, background, name in ((False, "rgb(247, 243, 236)", "light"), (True, "rgb(26, 22, 19)", "dark")):
            with self.subTest(name), Page(server, scripted(st), dark=dark) as page:
                page.js("await document.fonts.ready;")
                self.assertEqual(page.js("return getComputedStyle(document.body).backgroundColor;"), background)
                self.assertEqual(bar(page), ["85%", "warn"])
                page.screenshot(os.path.join(ARTEFACTS, "page-%s.png" % name))


def main():
    global server
    os.makedirs(ARTEFACTS, exist_ok=True)
    server = Server(PAGE_DIR, FONTS_DIR)
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)


if __name__ == "__main__":
    main()
