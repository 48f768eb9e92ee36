#!/usr/bin/python3
"""Answers the GNOME portal's "Remote desktop" dialog the way a user at the keyboard would, for
the end-to-end tests on a headless mutter (which has no seat a test could type on): reads which
widget has the focus over the accessibility bus and types Tab and space through mutter's own
remote-desktop interface. A test-only route; the program itself never uses mutter's interface.

Usage: gnome_dialog.py [shortcuts]   (on the session bus of $DBUS_SESSION_BUS_ADDRESS; exits 0 once
Share was pressed, 1 after two minutes). With "shortcuts" it answers GNOME Settings' "Add Keyboard
Shortcuts" dialog instead (gnome-shell's shortcut provider) with Add, and prints the shortcuts it
listed."""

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
    """The portal's application whose dialog has a focused widget: the accessibility bus may
    still list the application of an earlier dialog beside it."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == "xdg-desktop-portal-gnome" and focused(app):
                return app
        except GLib.Error:  # an application that went while the list was read
            continue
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


def application_named(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def find(node, matches):
    """The first node under `node` (depth first) that `matches`, or None."""
    stack = [node]
    while stack:
        current = stack.pop()
        if current is None:
            continue
        try:
            if matches(current):
                return current
            stack.extend(current.get_child_at_index(i)
                         for i in reversed(range(current.get_child_count())))
        except GLib.Error:
            continue
    return None


def role(node):
    return node.get_role_name()


def answer_shortcuts_dialog():
    """Presses Add in the "Add Keyboard Shortcuts" dialog, once it lists the shortcuts asked for:
    through the button's accessible action, or at the keyboard (Tab to Add, space) where that
    does nothing."""
    provider = "gnome-control-center-global-shortcuts-provider"

    def dialog():
        app = application_named(provider)
        return app and find(app, lambda n: role(n) == "frame" and
                            n.get_name() == "Add Keyboard Shortcuts")

    def add_button():
        frame = dialog()
        return frame and find(frame, lambda n: role(n) == "button" and n.get_name() == "Add")

    button = wait_for(add_button, 120)
    if not button:
        print("no \"Add Keyboard Shortcuts\" dialog", flush=True)
        return 1
    items = []
    find(dialog(), lambda n: role(n) == "list item" and items.append(n.get_name()) and False)
    print(f"listed: {items}", flush=True)
    try:
        button.do_action(0)
    except GLib.Error:
        pass
    if wait_for(lambda: not dialog(), 5):
        print("pressed 'add'", flush=True)
        return 0
    keyboard = MutterKeyboard()
    try:
        app = application_named(provider)
        for _ in range(20):
            if name_of(focused(app)) == "add":
                break
            before = name_of(focused(app))
            keyboard.type(TAB)
            wait_for(lambda: name_of(focused(app)) != before, 5)
        if name_of(focused(app)) != "add":
            print(f"never reached 'add': at {name_of(focused(app))!r}", flush=True)
            return 1
        keyboard.type(SPACE)
        if not wait_for(lambda: not dialog(), 10):
            print("the dialog stayed after Add", flush=True)
            return 1
        print("pressed 'add' at the keyboard", flush=True)
        return 0
    finally:
        keyboard.close()


def main():
    Atspi.init()
    if sys.argv[1:] == ["shortcuts"]:
        return answer_shortcuts_dialog()
    app = wait_for(dialog_application, 120)
    if not app:
        print("no dialog with a focused widget", flush=True)
        return 1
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
