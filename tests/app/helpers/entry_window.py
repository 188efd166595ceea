#!/usr/bin/python3
"""A window with one text entry for the GNOME scene, in the toolkit the first argument names:
"gtk3", "gtk4" or "qt" (Qt 5); the second is the window's title.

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


def run_gtk(version):
    import gi
    gi.require_version("Gtk", version + ".0")
    from gi.repository import GLib, Gtk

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
    loop = GLib.MainLoop()
    ready = [False]

    def check():
        if window.is_active() and text.has_focus():
            ready[0] = True
            entry.set_position(-1)
            say("READY")
            return False
        window.present()
        entry.grab_focus()
        return True

    def command(_channel, _condition):
        line = sys.stdin.readline()
        if not line or line.strip() == "quit":
            loop.quit()
            return False
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      command)
    GLib.timeout_add(20, check)
    if version == "3":
        window.connect("destroy", lambda *_a: loop.quit())
        window.show_all()
    else:
        window.connect("close-request", lambda *_a: loop.quit() or False)
        window.present()
    loop.run()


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


if kind == "qt":
    run_qt()
else:
    run_gtk("4" if kind == "gtk4" else "3")
