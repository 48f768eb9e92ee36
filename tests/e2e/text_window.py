#!/usr/bin/python3
"""Another application's window that takes typed text: titled "Notepad", one text field; prints
"ready" once shown and "text <the field's text>" whenever the text changes."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="Notepad")
window.set_default_size(400, 120)
field = Gtk.Entry()
field.connect("changed", lambda entry: print(f"text {entry.get_text()}", flush=True))
window.add(field)
window.connect("destroy", Gtk.main_quit)
window.connect("map", lambda *_: print("ready", flush=True))
window.show_all()
Gtk.main()
sys.exit(0)
