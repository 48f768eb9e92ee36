#!/usr/bin/python3
"""A stand-in for the desktop portal's remote-desktop interface on the session bus of
DBUS_SESSION_BUS_ADDRESS, for the end-to-end cases of desktops that misbehave in ways a real
portal does only now and then. It grants every session without a dialog and writes one line to
standard output for each call and each session it closes or hears closed.

Usage: stand_in_portal.py [BEHAVIOUR]
  grants          every session starts (the default)
  forged-answer   before the portal declines a session's Start, another client on the bus sends
                  a Response that grants it, on the request's object path
  closes-at-start the portal closes the session before it answers Start (and grants it then)
  closes-late     a session the program closes is reported closed a second later
  keeps           RemoteDesktop version 2: a session whose SelectDevices asks to be kept
                  (persist_mode 2) gets a restore token in Start's results; one that brings a
                  token this portal handed out starts without the dialog, any other shows it
  declines        as keeps, but the user declines every dialog shown (Start answers 1)
  refuses-input   as keeps, but every session starts without remote interaction: its pointer
                  and key calls are refused as GNOME refuses them
  binds-shortcuts as grants, and the portal offers its global shortcuts to a program known by its
                  registered id, binding every shortcut asked for at once, as KDE's does
Sessions that bring a token log "select TOKEN|-", then "dialog" or "restored" as they start, and
"token TOKEN" for the one handed out.
"""

import sys
import uuid

from gi.repository import Gio, GLib

SERVICE = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SCREEN = (1280, 1024)

INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="NotifyPointerMotionAbsolute"><arg type="o" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="u" direction="in"/>
      <arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerButton"><arg type="o" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="in"/></method>
    <method name="NotifyPointerAxisDiscrete"><arg type="o" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="u" direction="in"/>
      <arg type="i" direction="in"/></method>
    <method name="NotifyKeyboardKeycode"><arg type="o" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="in"/></method>
    <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="in"/></method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
  </interface>
</node>
"""

SHORTCUT_INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="BindShortcuts"><arg type="o" direction="in"/>
      <arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="ListShortcuts"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <signal name="ShortcutsChanged"><arg type="o"/><arg type="a(sa{sv})"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    </method>
  </interface>
</node>
"""

SESSION_INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}"/></signal>
  </interface>
</node>
"""


def say(*words):
    print(*words, flush=True)


class Portal:
    def __init__(self, connection, behaviour):
        self.connection = connection
        self.behaviour = behaviour
        self.sessions = {}  # object path: registration id
        self.tokens = set()  # the restore tokens handed out
        self.selected = {}  # session path: the token its SelectDevices brought, or None
        self.kept = set()  # the sessions whose SelectDevices asked to be kept
        self.bound = {}  # session: the shortcuts bound in it
        interfaces = Gio.DBusNodeInfo.new_for_xml(INTERFACES).interfaces
        if behaviour == "binds-shortcuts":
            interfaces += Gio.DBusNodeInfo.new_for_xml(SHORTCUT_INTERFACES).interfaces
        for interface in interfaces:
            connection.register_object(PATH, interface, self.on_call, self.on_property, None)
        self.session_interface = Gio.DBusNodeInfo.new_for_xml(SESSION_INTERFACE).interfaces[0]

    @staticmethod
    def caller_part(sender):
        return sender[1:].replace(".", "_")

    def request_path(self, sender, options):
        token = options.get("handle_token", "t")
        return f"{PATH}/request/{self.caller_part(sender)}/{token}"

    def respond(self, path, code, results, connection=None):
        (connection or self.connection).emit_signal(
            None, path, "org.freedesktop.portal.Request", "Response",
            GLib.Variant("(ua{sv})", (code, results)))

    def on_property(self, connection, sender, path, interface, name):
        if name == "AvailableDeviceTypes":
            return GLib.Variant("u", 3)
        return GLib.Variant("u", 1 if self.behaviour in ("grants", "forged-answer",
                                                         "closes-at-start", "closes-late",
                                                         "binds-shortcuts") else 2)

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        args = parameters.unpack()
        say("call", method)
        if method == "CreateSession":
            options = args[0]
            session = (f"{PATH}/session/{self.caller_part(sender)}/"
                       f"{options.get('session_handle_token', 's')}")
            self.sessions[session] = connection.register_object(
                session, self.session_interface, self.on_session_call, None, None)
            request = self.request_path(sender, options)
            invocation.return_value(GLib.Variant("(o)", (request,)))
            self.respond(request, 0, {"session_handle": GLib.Variant("s", session)})
        elif method == "BindShortcuts":
            session, shortcuts, _, options = args
            request = self.request_path(sender, options)
            invocation.return_value(GLib.Variant("(o)", (request,)))
            # Each shortcut gets the trigger the program preferred, with no dialog.
            self.bound[session] = [
                (name, {"description": GLib.Variant("s", details.get("description", "")),
                        "trigger_description":
                            GLib.Variant("s", details.get("preferred_trigger", ""))})
                for name, details in shortcuts]
            self.respond(request, 0,
                         {"shortcuts": GLib.Variant("a(sa{sv})", self.bound[session])})
        elif method == "ListShortcuts":
            session, options = args
            request = self.request_path(sender, options)
            invocation.return_value(GLib.Variant("(o)", (request,)))
            self.respond(request, 0, {"shortcuts": GLib.Variant("a(sa{sv})",
                                                                self.bound.get(session, []))})
        elif method in ("SelectDevices", "SelectSources"):
            if method == "SelectDevices":
                self.select(*args)
            request = self.request_path(sender, args[1])
            invocation.return_value(GLib.Variant("(o)", (request,)))
            self.respond(request, 0, {})
        elif method == "Start":
            session, _, options = args
            request = self.request_path(sender, options)
            invocation.return_value(GLib.Variant("(o)", (request,)))
            self.start(session, request)
        elif method.startswith("Notify") and self.behaviour == "refuses-input":
            kind = "Pointer" if "Pointer" in method else "Keyboard"
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied",
                                         f"Session is not allowed to call Notify{kind} methods")
        else:
            invocation.return_value(None)

    def select(self, session, options):
        token = options.get("restore_token")
        self.selected[session] = token
        if options.get("persist_mode") == 2:
            self.kept.add(session)
        say("select", token or "-", f"persist={options.get('persist_mode', 0)}")

    def start_kept(self, session, request):
        """Start as a desktop with restore tokens answers it: with no dialog for a token it
        handed out, after its dialog otherwise."""
        if self.selected.get(session) in self.tokens:
            say("restored")
        else:
            say("dialog")
            if self.behaviour == "declines":
                self.respond(request, 1, {})
                return
        results = self.granted()
        if session in self.kept:
            token = self.selected.get(session) if self.selected.get(session) in self.tokens \
                else str(uuid.uuid4())
            self.tokens.add(token)
            results["restore_token"] = GLib.Variant("s", token)
            say("token", token)
        self.respond(request, 0, results)

    def granted(self):
        return {"devices": GLib.Variant("u", 3),
                "streams": GLib.Variant("a(ua{sv})", [(
                    7, {"position": GLib.Variant("(ii)", (0, 0)),
                        "size": GLib.Variant("(ii)", SCREEN)})])}

    def start(self, session, request):
        if self.behaviour == "forged-answer":
            forger = Gio.DBusConnection.new_for_address_sync(
                Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None),
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
            self.respond(request, 0, self.granted(), forger)
            # The bus handles a client's messages in order: once it has answered this, the
            # forged answer is on its way to the program, before the portal's own.
            forger.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "GetId", None, None,
                             Gio.DBusCallFlags.NONE, 10000, None)
            say("forged", request)
            self.respond(request, 1, {})
            forger.close_sync(None)
        elif self.behaviour == "closes-at-start":
            self.close(session)
            # The desktop is slow to answer Start: the program hears of the close well before.
            GLib.timeout_add(1000, lambda: self.respond(request, 0, self.granted()) and False)
        elif self.behaviour in ("keeps", "declines", "refuses-input"):
            self.start_kept(session, request)
        else:
            self.respond(request, 0, self.granted())

    def close(self, session):
        registration = self.sessions.pop(session, None)
        self.bound.pop(session, None)
        if registration is None:
            return
        self.connection.emit_signal(None, session, "org.freedesktop.portal.Session", "Closed",
                                    GLib.Variant("(a{sv})", ({},)))
        self.connection.unregister_object(registration)
        say("closed", session)

    def on_session_call(self, connection, sender, path, interface, method, parameters,
                        invocation):
        say("close-called", path)
        invocation.return_value(None)
        if self.behaviour == "closes-late":
            GLib.timeout_add(1000, lambda: self.close(path) and False)
        else:
            self.close(path)


def main():
    behaviour = sys.argv[1] if len(sys.argv) > 1 else "grants"
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    portal = Portal(connection, behaviour)
    loop = GLib.MainLoop()

    def owned(*_):
        say("ready")

    Gio.bus_own_name_on_connection(connection, SERVICE, Gio.BusNameOwnerFlags.NONE, owned,
                                   lambda *_: loop.quit())
    loop.run()
    del portal


if __name__ == "__main__":
    main()
