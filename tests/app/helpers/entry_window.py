#!/usr/bin/python3
"""A window with one text entry for the GNOME scene, in the toolkit the first argument names:
"gtk3", "gtk4" or "qt" (Qt 5), or "ibus": a GTK 3 window that types through IBus itself and
tells it the caret only relative to the window (IBus's SetCursorLocationRelative, as newer Qt 6
releases do on Wayland): "CARET x y w h" says that caret, in the window's device pixels. The
second argument is the window's title.

Lines on descriptor 3: "READY" once the window is active and the entry has the focus (the caret
then at the end), "TEXT <text>" whenever the entry's text changes, "PREEDIT <text>" whenever
its preedit changes, "FOCUS in" and "FOCUS out" as the entry gains and loses the focus.
Standard input: "quit" ends the program."""
import os
import sys

kind = sys.argv[1] if len(sys.argv) > 1 else "gtk3"
title = sys.argv[2] if len(sys.argv) > 2 else "Kavor entry"
try:
    out = os.fdopen(3, "w", buffering=1)
except OSError:
    out = sys.stdout


def say(what, text=""):
    out.write(f"{what} {text}\n" if text else f"{what}\n")
    out.flush()


def run_loop(window, check, gtk4=False):
    """Runs GLib's main loop with the window shown, calling `check` every 20 ms until it answers
    False; the loop ends on "quit" (or the end of standard input) and when the window closes."""
    from gi.repository import GLib

    loop = GLib.MainLoop()

    def command(_channel, _condition):
        line = sys.stdin.readline()
        if not line or line.strip() == "quit":
            loop.quit()
            return False
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      command)
    GLib.timeout_add(20, check)
    if gtk4:
        window.connect("close-request", lambda *_a: loop.quit() or False)
        window.present()
    else:
        window.connect("destroy", lambda *_a: loop.quit())
        window.show_all()
    loop.run()


def run_gtk(version):
    import gi
    gi.require_version("Gtk", version + ".0")
    from gi.repository import Gtk

    window = Gtk.Window(title=title)
    window.set_default_size(600, 100)
    entry = Gtk.Entry()
    if version == "3":
        text = entry
        window.add(entry)
        entry.connect("preedit-changed", lambda _e, t: say("PREEDIT", t))
        entry.connect("focus-in-event", lambda *_a: say("FOCUS", "in") or False)
        entry.connect("focus-out-event", lambda *_a: say("FOCUS", "out") or False)
    else:
        text = entry.get_delegate()
        window.set_child(entry)
        text.connect("preedit-changed", lambda _e, t: say("PREEDIT", t))
        focus = Gtk.EventControllerFocus()
        focus.connect("enter", lambda *_a: say("FOCUS", "in"))
        focus.connect("leave", lambda *_a: say("FOCUS", "out"))
        entry.add_controller(focus)
    entry.connect("changed", lambda e: say("TEXT", e.get_text()))

    selected = ["none"]

    def selection(*_a):
        bounds = tuple(entry.get_selection_bounds())
        if len(bounds) == 3:  # GTK 4 answers whether there is one, then the bounds
            bounds = bounds[1:] if bounds[0] else ()
        now = "%d %d" % bounds if bounds else "none"
        if now != selected[0]:
            selected[0] = now
            say("SELECTION", now)

    for bound in ("notify::selection-bound", "notify::cursor-position"):
        entry.connect(bound, selection)

    def check():
        if window.is_active() and text.has_focus():
            entry.set_position(-1)
            say("READY")
            return False
        window.present()
        entry.grab_focus()
        return True

    run_loop(window, check, gtk4=version == "4")


def run_qt():
    from PyQt5.QtCore import QEvent, QObject, QSocketNotifier, QTimer
    from PyQt5.QtWidgets import QApplication, QLineEdit

    app = QApplication(sys.argv[:1])
    entry = QLineEdit()
    entry.setWindowTitle(title)
    entry.resize(600, 60)

    class Watch(QObject):
        def eventFilter(self, _watched, event):
            if event.type() == QEvent.InputMethod:
                say("PREEDIT", event.preeditString())
            elif event.type() == QEvent.FocusIn:
                say("FOCUS", "in")
            elif event.type() == QEvent.FocusOut:
                say("FOCUS", "out")
            return False

    watch = Watch()
    entry.installEventFilter(watch)
    entry.textChanged.connect(lambda t: say("TEXT", t))
    entry.show()

    def check():
        if entry.isActiveWindow() and entry.hasFocus():
            entry.end(False)
            say("READY")
            return
        entry.activateWindow()
        entry.setFocus()
        QTimer.singleShot(20, check)

    def command():
        line = sys.stdin.readline()
        if not line or line.strip() == "quit":
            app.quit()

    notifier = QSocketNotifier(0, QSocketNotifier.Read)
    notifier.activated.connect(command)
    QTimer.singleShot(20, check)
    app.exec_()


def run_ibus():
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    gi.require_version("IBus", "1.0")
    from gi.repository import Gdk, Gtk, IBus

    IBus.init()
    bus = IBus.Bus()
    context = bus.create_input_context("kavor-test-relative")
    context.set_capabilities(IBus.Capabilite.PREEDIT_TEXT | IBus.Capabilite.FOCUS)
    window = Gtk.Window(title=title)
    window.set_default_size(600, 100)
    label = Gtk.Label(label="")
    window.add(label)
    state = {"text": "", "preedit": ""}

    def show():
        label.set_text(state["text"] + state["preedit"])

    def commit(_c, text):
        state["text"] += text.get_text()
        say("TEXT", state["text"])
        show()

    # A caret inside the window, relative to it, in device pixels: told when the window gets
    # the focus and after every change of the preedit, as a toolkit tells it.
    caret = (40, 30, 2, 40)

    def tell_caret():
        scale = window.get_scale_factor()
        context.set_cursor_location_relative(*(v * scale for v in caret))
        return " ".join(str(v * scale) for v in caret)

    def preedit(_c, text, _cursor, visible, *_mode):
        now = text.get_text() if visible else ""
        if now != state["preedit"]:
            state["preedit"] = now
            tell_caret()
            say("PREEDIT", now)
            show()

    def hide(_c):
        preedit(_c, IBus.Text.new_from_string(""), 0, False)

    context.connect("commit-text", commit)
    context.connect("update-preedit-text", preedit)
    context.connect("update-preedit-text-with-mode", preedit)
    context.connect("hide-preedit-text", hide)
    def focus_in(*_a):
        context.focus_in()
        say("CARET", tell_caret())
        say("FOCUS", "in")
        return False

    def focus_out(*_a):
        context.focus_out()
        say("FOCUS", "out")
        return False

    def key(_w, event):
        release = IBus.ModifierType.RELEASE_MASK if event.type == Gdk.EventType.KEY_RELEASE else 0
        context.process_key_event(event.keyval, event.hardware_keycode - 8, int(event.state) | release)
        return True

    window.connect("focus-in-event", focus_in)
    window.connect("focus-out-event", focus_out)
    window.connect("key-press-event", key)
    window.connect("key-release-event", key)

    def check():
        if window.is_active():
            say("READY")
            return False
        window.present()
        return True

    run_loop(window, check)


if kind == "qt":
    run_qt()
elif kind == "ibus":
    run_ibus()
else:
    run_gtk("4" if kind == "gtk4" else "3")
