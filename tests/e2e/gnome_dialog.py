#!/usr/bin/python3
"""Answers the GNOME portal's "Remote desktop" dialog the way a user at the keyboard would, for
the end-to-end tests on a headless mutter (which has no seat a test could type on): reads which
widget has the focus over the accessibility bus and types Tab and space through mutter's own
remote-desktop interface. A test-only route; the program itself never uses mutter's interface.

Usage: gnome_dialog.py   (on the session bus of $DBUS_SESSION_BUS_ADDRESS; exits 0 once Share was
pressed, 1 after two minutes)"""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

TAB, SPACE = 0xff09, 0x20


class MutterKeyboard:
    """A remote-desktop session of mutter's own interface, used for its virtual keyboard."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        path = self.bus.call_sync(
            "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
            "org.gnome.Mutter.RemoteDesktop", "CreateSession", None,
            GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        self.session = path
        self.call("Start")

    def call(self, method, parameters=None):
        self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", self.session,
                           "org.gnome.Mutter.RemoteDesktop.Session", method, parameters, None,
                           Gio.DBusCallFlags.NONE, 10000, None)

    def type(self, keysym):
        for state in (True, False):
            self.call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, state)))

    def close(self):
        self.call("Stop")


def focused(application):
    """The focused widget of `application`'s accessible tree, or None."""
    stack = [application]
    while stack:
        node = stack.pop()
        if node is None:  # a child that went away while the tree was read
            continue
        try:
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                return node
            stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
        except GLib.Error:
            continue
    return None


def dialog_application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "xdg-desktop-portal-gnome":
            return app
    return None


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.1)
    return None


def name_of(node):
    """The accessible name, in lower case: GNOME 43 writes "Allow remote interaction", GNOME 48
    "Allow Remote Interaction"."""
    return (node.get_name() or "").lower() if node is not None else ""


def main():
    Atspi.init()
    app = wait_for(lambda: dialog_application() and focused(dialog_application()), 120)
    if not app:
        print("no dialog with a focused widget", flush=True)
        return 1
    app = dialog_application()
    keyboard = MutterKeyboard()
    try:
        # The box "Allow remote interaction" is off where a monitor is shared too; Share is the
        # next widget after it.
        for target, press in (("allow remote interaction", True), ("share", True)):
            for _ in range(10):
                if target in name_of(focused(app)):
                    break
                before = name_of(focused(app))
                keyboard.type(TAB)
                wait_for(lambda: name_of(focused(app)) != before, 5)
            if target not in name_of(focused(app)):
                print(f"never reached {target!r}: at {name_of(focused(app))!r}", flush=True)
                return 1
            if target.startswith("allow"):
                state = focused(app).get_state_set()
                if state.contains(Atspi.StateType.CHECKED):
                    continue
            keyboard.type(SPACE)
            print(f"pressed {target!r}", flush=True)
        return 0
    finally:
        keyboard.close()


if __name__ == "__main__":
    sys.exit(main())
