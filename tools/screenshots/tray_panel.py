#!/usr/bin/python3
"""A small tray for the screenshots: owns org.kde.StatusNotifierWatcher on the session bus at
DBUS_SESSION_BUS_ADDRESS, registers itself as the host, and shows each registered item's icon in
a strip at the top right of the X screen at DISPLAY. A click on an icon opens the item's menu,
read over com.canonical.dbusmenu and drawn as a GTK menu; choosing an entry sends the item the
"clicked" event, as a desktop's tray does. It prints "ready", "item SERVICE" when an item's icon
is shown and "menu X Y W H" when a menu is on screen, so the caller knows when to look."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf, Gio, GLib, Gtk  # noqa: E402

WATCHER = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""

ICON_SIZE = 22


def say(line):
    print(line, flush=True)


class Tray:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.items = []
        self.window = Gtk.Window(type=Gtk.WindowType.TOPLEVEL, title="Tray")
        self.window.set_type_hint(Gdk.WindowTypeHint.DOCK)  # no frame, kept on top
        self.window.set_decorated(False)
        self.box = Gtk.Box(spacing=4)
        self.box.set_border_width(4)
        self.window.add(self.box)
        self.window.get_style_context().add_class("tray")
        css = Gtk.CssProvider()
        css.load_from_data(b".tray { background: #262626; }")
        Gtk.StyleContext.add_provider_for_screen(self.window.get_screen(), css,
                                                 Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        self.menu = None

    def place(self):
        screen_width = Gdk.Display.get_default().get_monitor(0).get_geometry().width
        width, _ = self.window.get_size()
        self.window.move(screen_width - width, 0)

    def register_watcher(self):
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self.on_call,
                                 self.on_property, None)
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "RequestName",
                                   GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)),
                                   GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
        return reply.unpack()[0] == 1

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        invocation.return_value(None)
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # An item may name its object path instead of its bus name; the sender is the name.
            name = service if not service.startswith("/") else sender
            GLib.idle_add(self.add_item, name)

    def on_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [item for item, _ in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def item_property(self, service, name):
        reply = self.bus.call_sync(service, "/StatusNotifierItem",
                                   "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                                   GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def icon(self, service):
        # The largest pixmap, ARGB in network byte order, turned into RGBA for GdkPixbuf.
        pixmaps = self.item_property(service, "IconPixmap")
        width, height, argb = max(pixmaps, key=lambda p: p[0] * p[1])
        rgba = bytearray(len(argb))
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = argb[1::4], argb[2::4], argb[3::4], \
            argb[0::4]
        pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rgba)),
                                                 GdkPixbuf.Colorspace.RGB, True, 8, width, height,
                                                 width * 4)
        return pixbuf.scale_simple(ICON_SIZE, ICON_SIZE, GdkPixbuf.InterpType.BILINEAR)

    def add_item(self, service):
        button = Gtk.Button()
        button.set_relief(Gtk.ReliefStyle.NONE)
        button.add(Gtk.Image.new_from_pixbuf(self.icon(service)))
        button.set_tooltip_text(self.item_property(service, "Title"))
        button.connect("button-press-event", self.on_press, service)
        self.items.append((service, button))
        self.box.pack_start(button, False, False, 0)
        self.window.show_all()
        GLib.idle_add(self.place)
        say(f"item {service}")
        return False

    def layout(self, service, menu_path):
        reply = self.bus.call_sync(service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])),
                                   GLib.VariantType("(u(ia{sv}av))"), Gio.DBusCallFlags.NONE,
                                   5000, None)
        return reply.unpack()[1][2]

    def on_press(self, button, event, service):
        menu_path = self.item_property(service, "Menu")
        self.bus.call_sync(service, menu_path, "com.canonical.dbusmenu", "AboutToShow",
                           GLib.Variant("(i)", (0,)), None, Gio.DBusCallFlags.NONE, 5000, None)
        menu = Gtk.Menu()
        for item_id, props, _ in self.layout(service, menu_path):
            if props.get("type") == "separator":
                menu.append(Gtk.SeparatorMenuItem())
                continue
            entry = Gtk.MenuItem.new_with_mnemonic(props.get("label", ""))
            entry.set_sensitive(props.get("enabled", True))
            entry.connect("activate", self.on_activate, service, menu_path, item_id)
            menu.append(entry)
        menu.show_all()
        menu.connect("map-event", self.on_menu_shown)
        self.menu = menu  # held, or Python would let GTK drop it while it is shown
        menu.popup_at_widget(button, Gdk.Gravity.SOUTH_EAST, Gdk.Gravity.NORTH_EAST, event)
        return True

    def on_menu_shown(self, menu, event):
        toplevel = menu.get_toplevel().get_window()
        x, y = toplevel.get_origin()[1:]
        say(f"menu {x} {y} {toplevel.get_width()} {toplevel.get_height()}")

    def on_activate(self, entry, service, menu_path, item_id):
        self.bus.call_sync(service, menu_path, "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)),
                           None, Gio.DBusCallFlags.NONE, 5000, None)


def main():
    tray = Tray()
    if not tray.register_watcher():
        say("name taken")
        return 1
    say("ready")
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
