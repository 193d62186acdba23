#!/usr/bin/env python3
"""End-to-end checks of framehold-cli's shortcut, format and config commands.

The config commands use the real Secret Service of scripts/with-session.sh;
outside that throwaway session they are skipped (exit 77), so a developer's
own keyring is never touched.

    cli_config_test.py PATH/TO/framehold-cli
"""
import json
import os
import sys
import tempfile

import subprocess

CLI = sys.argv[1]
KEY = "sk-e2e-Zq8 \u2713"  # inner blank and non-ASCII survive trimming
failures = []


def run(*args, stdin="", env=None):
    return subprocess.run([CLI, *args], input=stdin.encode(), capture_output=True,
                          env=env, timeout=60)


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")
        print(f"FAIL {name}: {detail}", file=sys.stderr)


def expect(name, res, code, stdout=None, stderr=None):
    out, err = res.stdout.decode(), res.stderr.decode()
    check(name, res.returncode == code, f"exit {res.returncode}, want {code}; stderr {err!r}")
    if stdout is not None:
        check(name, out == stdout, f"stdout {out!r}, want {stdout!r}")
    if stderr is not None:
        check(name, err == stderr, f"stderr {err!r}, want {stderr!r}")
    check(name, KEY.strip() not in out + err, "the API key was printed")
    return out, err


# shortcut and format need no session.
expect("shortcut", run("shortcut", "Cmd+Shift+S"), 0,
       stdout='{"text":"shift+cmd+s","modifiers":[256,512],"key":1}\n')
expect("shortcut bare", run("shortcut", " F11 "), 0,
       stdout='{"text":"f11","modifiers":[],"key":103}\n')
expect("shortcut error", run("shortcut", " S "), 1, stdout="",
       stderr='" S " needs a modifier: only function keys work on their own\n')
expect("shortcut usage", run("shortcut"), 2, stdout="")
expect("format", run("format", " Shift+Ctrl+X "), 0, stdout="ctrl+shift+x\n")
expect("format empty", run("format", ""), 0, stdout="\n")
for command in (["shortcut"], ["format"], ["config"], ["config", "set-key"]):
    out, _ = expect(f"{' '.join(command)} --help", run(*command, "--help"), 0)
    check(f"{command} --help", out.startswith("usage: framehold-cli " + command[0]), out)

with tempfile.TemporaryDirectory() as tmp:
    base = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_CONFIG_HOME")}

    # No home folder at all: the folder lookup fails before any store is asked.
    expect("no home", run("config", env=base), 1)

    # A bus address that leads nowhere: a clear error, and no file is written.
    nobus = dict(base, XDG_CONFIG_HOME=tmp + "/nobus",
                 DBUS_SESSION_BUS_ADDRESS="unix:path=" + tmp + "/no-such-socket")
    for args, stdin in ((["config"], ""), (["config", "set-key"], KEY + "\n"),
                        (["config", "clear-key"], "")):
        _, err = expect("no secret service " + " ".join(args), run(*args, stdin=stdin, env=nobus), 1)
        check("no secret service text", "no Secret Service" in err and "gnome-keyring" in err, err)
    check("no file without a store", not os.path.exists(tmp + "/nobus/framehold/config.json"))

    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") or os.environ.get("FRAMEHOLD_IN_SESSION") != "1":
        if failures:
            sys.exit(1)
        print("skipped: the Secret Service checks need scripts/with-session.sh")
        sys.exit(77)

    env = dict(base, HOME=tmp + "/home", XDG_CONFIG_HOME=tmp + "/xdg")
    path = tmp + "/xdg/framehold/config.json"

    def show():
        out, _ = expect("config", run("config", env=env), 0)
        check("config is one line", out.endswith("\n") and out.count("\n") == 1, out)
        return json.loads(out), list(json.loads(out).keys())

    expect("clear-key first", run("config", "clear-key", env=env), 0, stdout="")
    state, keys = show()
    defaults = {"capture_sound": True, "notify": "failures", "steam_names": True,
                "keep_unsent": False}
    check("config empty",
          state == {"path": path, "shortcut": "", "api_key_set": False, **defaults}, state)
    check("config member order",
          keys == ["path", "shortcut", "api_key_set", "capture_sound", "notify", "steam_names",
                   "keep_unsent"],
          keys)

    expect("set-shortcut", run("config", "set-shortcut", "Ctrl + Shift + S", env=env), 0,
           stdout="ctrl+shift+s\n")
    with open(path, "rb") as f:
        check("file bytes", f.read() == b'{\n  "shortcut": "ctrl+shift+s"\n}\n')
    check("file mode", os.stat(path).st_mode & 0o777 == 0o600, oct(os.stat(path).st_mode))
    check("folder mode", os.stat(os.path.dirname(path)).st_mode & 0o777 == 0o700)
    expect("set-shortcut bad", run("config", "set-shortcut", "ctrl+foo", env=env), 1, stdout="",
           stderr='unknown key "foo"\n')

    expect("set-key", run("config", "set-key", stdin="  " + KEY + "\t\n", env=env), 0, stdout="")
    state, _ = show()
    check("key set",
          state == {"path": path, "shortcut": "ctrl+shift+s", "api_key_set": True, **defaults},
          state)
    with open(path, "rb") as f:
        check("key not in file", KEY.strip().encode() not in f.read())

    expect("set-key blank", run("config", "set-key", stdin=" \t\n", env=env), 1, stdout="",
           stderr="API key is required\n")
    expect("set-key empty input", run("config", "set-key", stdin="", env=env), 1,
           stderr="API key is required\n")
    expect("set-key argument", run("config", "set-key", "sk-on-the-command-line", env=env), 2)
    check("key kept", show()[0]["api_key_set"] is True)

    expect("clear-key", run("config", "clear-key", env=env), 0, stdout="")
    state, _ = show()
    check("key cleared",
          state == {"path": path, "shortcut": "ctrl+shift+s", "api_key_set": False, **defaults},
          state)

    # The feedback settings: stored beside the shortcut, and each survives
    # the others' saves.
    expect("set-key again", run("config", "set-key", stdin=KEY + "\n", env=env), 0)
    expect("set-sound", run("config", "set-sound", "off", env=env), 0, stdout="")
    expect("set-notify", run("config", "set-notify", "all", env=env), 0, stdout="")
    expect("set-steam-names", run("config", "set-steam-names", "off", env=env), 0, stdout="")
    expect("set-keep-unsent", run("config", "set-keep-unsent", "on", env=env), 0, stdout="")
    expect("set-shortcut keeps them", run("config", "set-shortcut", "f9", env=env), 0)
    with open(path, "rb") as f:
        check("feedback file bytes", f.read() == b'{\n  "shortcut": "f9",\n  "capture_sound": '
              b'false,\n  "notify": "all",\n  "steam_names": false,\n  "keep_unsent": true\n}\n')
    state, _ = show()
    check("feedback shown", state == {"path": path, "shortcut": "f9", "api_key_set": True,
                                      "capture_sound": False, "notify": "all",
                                      "steam_names": False, "keep_unsent": True}, state)
    for args in (["set-sound", "maybe"], ["set-notify", "loud"], ["set-steam-names"],
                 ["set-keep-unsent", "yes"],
                 ["set-notify", "all", "none"]):
        expect("bad " + " ".join(args), run("config", *args, env=env), 2, stdout="")
    expect("set-sound on", run("config", "set-sound", "on", env=env), 0)
    expect("set-notify failures", run("config", "set-notify", "failures", env=env), 0)
    expect("set-steam-names on", run("config", "set-steam-names", "on", env=env), 0)
    expect("set-keep-unsent off", run("config", "set-keep-unsent", "off", env=env), 0)
    with open(path, "rb") as f:
        check("defaults leave the file", f.read() == b'{\n  "shortcut": "f9"\n}\n')
    expect("clear-key again", run("config", "clear-key", env=env), 0)

    # Writers at the same moment (several framehold-cli, as a running tray
    # beside them): each changes only its own setting, and none undoes
    # another's.
    for i in range(20):
        want = {"notify": ("all", "none")[i % 2], "shortcut": f"f{1 + i % 9}",
                "capture_sound": i % 3 != 0}
        writers = [subprocess.Popen([CLI, "config", *args], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
                   for args in (["set-notify", want["notify"]], ["set-shortcut", want["shortcut"]],
                                ["set-sound", "on" if want["capture_sound"] else "off"])]
        for w in writers:
            _, err = w.communicate(timeout=60)
            check(f"writer {i} status", w.returncode == 0, err)
        state, _ = show()
        got = {k: state[k] for k in want}
        check(f"writers at once, round {i}: every setting kept", got == want, got)

    # A file from before the key moved to the credential store: the next
    # change moves its key there; clearing the key drops it from the file.
    expect("clear-key before the old file", run("config", "clear-key", env=env), 0)
    with open(path, "w") as f:
        f.write('{"api_key": "old-file-key", "shortcut": "f4"}')
    expect("set-notify on an old file", run("config", "set-notify", "none", env=env), 0)
    state, _ = show()
    check("the old file's key moved", state["api_key_set"] is True and state["shortcut"] == "f4",
          state)
    with open(path) as f:
        check("the old member is gone", "api_key" not in f.read())
    with open(path, "w") as f:
        f.write('{"api_key": "old-file-key", "shortcut": "f4"}')
    expect("clear-key on an old file", run("config", "clear-key", env=env), 0)
    check("a cleared key stays cleared", show()[0]["api_key_set"] is False)

    # A damaged file is reported, not silently replaced by set-shortcut.
    with open(path, "w") as f:
        f.write("[]")
    expect("damaged config", run("config", env=env), 1)
    expect("damaged set-shortcut", run("config", "set-shortcut", "f2", env=env), 1)

    # A legacy "api_key" cut off inside its value: position and kind, never the key.
    with open(path, "w", encoding="utf-8") as f:
        f.write('{"api_key": "' + KEY)
    expect("damaged key", run("config", env=env), 1, stdout="",
           stderr=path + ": parse error at line 1, column 28: invalid string: missing closing quote\n")

    # Errors are printed on one line, with nothing that steers the terminal.
    odd = dict(base, HOME=tmp + "/home", XDG_CONFIG_HOME=tmp + "/odd\n\x1b[2J\u202e")
    odd_path = odd["XDG_CONFIG_HOME"] + "/framehold/config.json"
    os.makedirs(os.path.dirname(odd_path))
    with open(odd_path, "w") as f:
        f.write("[]")
    expect("visible error", run("config", env=odd), 1, stdout="",
           stderr=tmp + "/odd\\n\\x1b[2J\\u202e/framehold/config.json: the file holds an array, "
           "not an object\n")

if failures:
    print(f"{len(failures)} check(s) failed", file=sys.stderr)
    sys.exit(1)
print("ok")
