#!/usr/bin/python3
"""Another application's window for the focus tests: titled "Bystander", it prints "ready" once
shown and "press <X server time>" for every mouse button press, so that a test can hand a user
click's time on to the program as a tray host would."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def on_press(_widget, event):
    print(f"press {event.time}", flush=True)
    return False


window = Gtk.Window(title="Bystander")
window.set_default_size(500, 400)
window.connect("button-press-event", on_press)
window.connect("destroy", Gtk.main_quit)

# Mapped on the client's side; the test then waits for the display server to show it.
window.connect("map", lambda *_: print("ready", flush=True))
window.show_all()
Gtk.main()
sys.exit(0)
