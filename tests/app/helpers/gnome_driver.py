#!/usr/bin/python3
"""Drives a GNOME Shell session over its session bus for the GNOME scene: keys through mutter's
remote-desktop interface, the shell's Eval (it runs with --unsafe-mode) and its screenshots.

It waits for the shell, starts one remote-desktop session for the whole scene, waits until the
shell sees its keyboard (a new virtual keyboard loses its first key), leaves the overview and
answers "READY" on descriptor 3. Then commands on standard input, one a line, each answered
with one line on descriptor 3:
  eval <script>     EVAL true|false <the result as JSON>
  keys <chord> ...  KEYS            (a chord: evdev codes joined by "+", pressed in order and
                                     released backwards; the shell has taken them in by the answer)
  shot <file>       SHOT true|false <file>
  down|up <code> ... KEYS            (keys pressed, or released, and left so)
  click <x> <y>     CLICKED true|false  (the left button at that place of the screen)
  move <x> <y>      MOVED true|false  (the pointer to that place, no button)
  owned <name>      OWNED true|false  (whether a program owns the bus name)
  quit
"""
import json
import os
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

try:
    out = os.fdopen(3, "w", buffering=1)
except OSError:
    out = sys.stdout


def say(line):
    out.write(line + "\n")
    out.flush()


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, interface, method, args=None, reply=None, timeout=20000):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, timeout, None)


def owned(name):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                GLib.Variant("(s)", (name,)), "(b)").unpack()[0]


def evaluate(script):
    ok, result = call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval", GLib.Variant("(s)", (script,)),
                      "(bs)").unpack()
    if not ok:
        return False, result
    try:
        return True, json.loads(result) if result else None
    except ValueError:
        return True, result


def until(check, seconds):
    """Polls `check` until it is true or the time is up (the shell answers on its own time)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.02)
    return False


def shell_ready():
    if not (owned("org.gnome.Shell") and owned("org.gnome.Mutter.RemoteDesktop")):
        return False
    ok, starting = evaluate("Main.layoutManager._startingUp")
    return ok and starting is False


if not until(shell_ready, 120):
    say("FAILED the shell did not start")
    sys.exit(1)

# The shell lets a caller that owns this name take screenshots.
call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
     GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), "(u)")
session = call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
               "CreateSession", None, "(o)").unpack()[0]
SESSION = "org.gnome.Mutter.RemoteDesktop.Session"
call("org.gnome.Mutter.RemoteDesktop", session, SESSION, "Start")


def key(code, down):
    call("org.gnome.Mutter.RemoteDesktop", session, SESSION, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, down)))


SHIFT = 42


def shift_seen():
    ok, mods = evaluate("global.get_pointer()[2] & 1")
    return ok and mods == 1


# The virtual keyboard is ready once the shell sees its Shift held.
keyboard = False
for _attempt in range(50):
    key(SHIFT, True)
    keyboard = until(shift_seen, 1)
    key(SHIFT, False)
    if keyboard:
        break
if not keyboard:
    say("FAILED the shell never saw the virtual keyboard")
    sys.exit(1)

# The shell starts in its overview, whose search field would take the keys.
evaluate("Main.overview.hide()")
if not until(lambda: evaluate("!Main.overview.visible && !Main.overview.animationInProgress") == (True, True), 30):
    say("FAILED the overview did not close")
    sys.exit(1)

say("READY " + session)
for line in sys.stdin:
    command, _, rest = line.rstrip("\n").partition(" ")
    try:
        if command == "eval":
            ok, value = evaluate(rest)
            say("EVAL %s %s" % ("true" if ok else "false", json.dumps(value)))
        elif command == "keys":
            for chord in rest.split():
                codes = [int(c) for c in chord.split("+")]
                for c in codes:
                    key(c, True)
                for c in reversed(codes):
                    key(c, False)
            # A call the shell answers after it took the keys in.
            evaluate("0")
            say("KEYS")
        elif command in ("down", "up"):
            for c in rest.split():
                key(int(c), command == "down")
            evaluate("0")
            say("KEYS")
        elif command in ("click", "move"):
            # The pointer moved by relative steps (absolute ones need a screen-cast stream) until
            # the shell has it at the place, then the left button pressed and released there.
            # (A step moves the pointer by the monitor's scale times its size: the ratio seen
            # in the last step divides the next one.)
            x, y = (float(v) for v in rest.split())
            at = False
            ratio = [1.0, 1.0]
            last = None
            for _attempt in range(10):
                ok, pointer = evaluate("global.get_pointer().slice(0, 2)")
                if ok and abs(pointer[0] - x) < 1 and abs(pointer[1] - y) < 1:
                    at = True
                    break
                if last is not None:
                    for i in (0, 1):
                        if abs(last[1][i]) >= 1 and pointer[i] != last[0][i]:
                            ratio[i] = (pointer[i] - last[0][i]) / last[1][i]
                step = ((x - pointer[0]) / ratio[0], (y - pointer[1]) / ratio[1])
                last = (pointer, step)
                call("org.gnome.Mutter.RemoteDesktop", session, SESSION, "NotifyPointerMotionRelative",
                     GLib.Variant("(dd)", step))
            if at and command == "click":
                for down in (True, False):
                    call("org.gnome.Mutter.RemoteDesktop", session, SESSION, "NotifyPointerButton",
                         GLib.Variant("(ib)", (0x110, down)))
                evaluate("0")
            say("%s %s" % ("CLICKED" if command == "click" else "MOVED", "true" if at else "false"))
        elif command == "shot":
            ok, used = call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                            "Screenshot", GLib.Variant("(bbs)", (False, False, rest)), "(bs)").unpack()
            say("SHOT %s %s" % ("true" if ok else "false", used))
        elif command == "owned":
            say("OWNED %s" % ("true" if owned(rest) else "false"))
        elif command == "quit":
            break
        else:
            say("UNKNOWN " + command)
    except GLib.Error as e:
        say("ERROR " + json.dumps(e.message))
try:
    call("org.gnome.Mutter.RemoteDesktop", session, SESSION, "Stop")
except GLib.Error:
    pass
