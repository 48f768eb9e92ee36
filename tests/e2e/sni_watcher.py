#!/usr/bin/python3
"""A stand-in tray host for the tests: owns org.kde.StatusNotifierWatcher on the bus at
DBUS_SESSION_BUS_ADDRESS and prints one line per item registration ("registered SERVICE SENDER").
The object is exported before the name is requested, so no registration can arrive unanswered.
With --no-host it reports no tray host until one calls RegisterStatusNotifierHost (a desktop
without a tray, which gains one later). With --refuse-items it reports a host but refuses every
item's registration ("refused SERVICE SENDER"), so no item is shown."""

import sys

from gi.repository import Gio, GLib

INTROSPECTION = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>"""

items = []
host = {"registered": "--no-host" not in sys.argv}


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        service = parameters.unpack()[0]
        if "--refuse-items" in sys.argv:
            print(f"refused {service} {sender}", flush=True)
            invocation.return_dbus_error("org.kde.StatusNotifierWatcher.Error.Refused",
                                         "no more items")
            return
        items.append(service)
        print(f"registered {service} {sender}", flush=True)
    invocation.return_value(None)
    if method == "RegisterStatusNotifierHost":
        host["registered"] = True
        connection.emit_signal(None, path, interface, "StatusNotifierHostRegistered", None)
        print("host registered", flush=True)


def on_get_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        print(f"answered host {host['registered']}", flush=True)
        return GLib.Variant("b", host["registered"])
    return GLib.Variant("i", 0)


def main():
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    connection.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call,
                               on_get_property, None)
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "RequestName",
                                 GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)),
                                 GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        print("name taken", flush=True)
        return 1
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
