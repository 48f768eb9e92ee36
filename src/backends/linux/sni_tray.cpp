/*
 * Puts a tray icon and its menu on the session bus under the StatusNotifierItem protocol, where a
 * desktop's tray host reads and draws them. Starting exports the menu and the item object, claims
 * a bus name and then watches for the watcher service; whenever that service appears, the item
 * registers with it and asks whether a host is present. The replies arrive later through the GLib
 * main loop, in static callbacks that get the item as their data pointer, and set the two flags
 * behind shown(). Clicks come in as D-Bus method calls or menu signals and go out to TrayEvents
 * with the host's latest activation token.
 */
#include "backends/linux/sni_tray.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>

#include "backends/linux/gvariant_ptr.h"
#include "base/handle.h"

namespace tandemo_helper {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls and property reads against this description, so a member has to be
// declared here, with the right types, before the handlers below ever see it.
constexpr const char* kItemIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

using GNodeInfoPtr = Handle<GDBusNodeInfo, g_dbus_node_info_unref>;

// An a(iiay) of the icon sizes: ARGB32 pixels in network byte order, as the item protocol asks.
GVariant* pixmaps_variant(const std::vector<GObjectPtr<GdkPixbuf>>& icons) {
  // The explicit type lets a list without icons end as a valid empty a(iiay), which the overlay,
  // attention and tooltip properties rely on. The result is a floating reference, taken over by
  // whatever packs it or by GDBus when it is returned as a property.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  for (const GObjectPtr<GdkPixbuf>& icon : icons) {
    GdkPixbuf* pixbuf = icon.get();
    // The loop below reads p[0] to p[2] as one byte each, so an icon in another format is left
    // out.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3)
      continue;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::string argb;
    argb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
      // Rows are found by stride because they may be padded: 22 RGB pixels take 66 bytes, but a
      // row aligned to 4 bytes starts 68 bytes after the one before it.
      const guchar* row = pixels + static_cast<ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const guchar* p = row + static_cast<ptrdiff_t>(x) * channels;
        // Pixbuf bytes run R, G, B and then A, while the protocol wants A first. Writing single
        // bytes in that order gives network order on any machine; a pixel without alpha becomes
        // opaque.
        argb += static_cast<char>(alpha ? p[3] : 255);
        argb += static_cast<char>(p[0]);
        argb += static_cast<char>(p[1]);
        argb += static_cast<char>(p[2]);
      }
    }
    // The array copies the bytes, so `argb` may go at the end of this round; "@ay" then takes over
    // the floating variant.
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guchar));
    g_variant_builder_add(&list, "(ii@ay)", width, height, bytes);
  }
  return g_variant_builder_end(&list);
}

// One exported tray item. It hands its own address to GDBus, GIO and libdbusmenu as callback data,
// so it must not move in memory after start(), and its destructor has to undo each of those
// registrations.
class StatusNotifierItem final : public TrayIcon {
 public:
  StatusNotifierItem(TrayIconOptions options, TrayEvents& events,
                     const std::vector<GObjectPtr<GdkPixbuf>>& icons)
      : options_(std::move(options)), events_(events), icons_(icons) {}

  ~StatusNotifierItem() override {
    // Answers still on their way must not reach this object.
    g_cancellable_cancel(cancellable_.get());
    // Ids are still zero and the lists empty for steps that start() did not reach, so the
    // destructor also serves an item whose start failed halfway.
    if (watch_id_ != 0)
      g_bus_unwatch_name(watch_id_);
    for (guint subscription : host_signals_)
      g_dbus_connection_signal_unsubscribe(connection_.get(), subscription);
    // The plain pointers in items_ are still good here: menu_root_, which keeps the items alive,
    // is destroyed only after this body.
    for (auto& [item, id] : items_)
      g_signal_handlers_disconnect_by_data(item, this);
    if (connection_ && registration_id_ != 0)
      g_dbus_connection_unregister_object(connection_.get(), registration_id_);
  }

  // Succeeds without a session bus, but reports an error when the bus is there and the object or
  // the name cannot be set up. Success does not mean that an icon is visible; shown() tells that
  // once the asynchronous replies are in.
  Result<void> start() {
    // Built before the bus is tried, so that set_item_enabled() finds its items even when there is
    // no bus.
    build_menu();
    GError* raw = nullptr;
    connection_ =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (!connection_) {
      // No session bus: no tray host can exist, and the program runs without an icon.
      GErrorPtr ignored(raw);
      return {};
    }
    GNodeInfoPtr node(g_dbus_node_info_new_for_xml(kItemIntrospection, &raw));
    if (!node)
      return take_error(raw);
    // The null entry is the property setter; the interface declares its properties read-only.
    static const GDBusInterfaceVTable vtable = {&StatusNotifierItem::on_method_call,
                                                &StatusNotifierItem::on_get_property,
                                                nullptr,
                                                {nullptr}};
    // The object is exported before the name is claimed and the watcher told, so a host that
    // follows the registration finds something to read. GDBus keeps its own reference to the
    // interface description, and `node` can be released on return.
    registration_id_ = g_dbus_connection_register_object(
        connection_.get(), kItemPath, g_dbus_node_info_lookup_interface(node.get(), kItemInterface),
        &vtable, this, nullptr, &raw);
    if (registration_id_ == 0)
      return take_error(raw);

    // The process id keeps the names of several running processes apart: process 4242 asks for
    // org.kde.StatusNotifierItem-4242-1.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    if (!reply)
      return take_error(raw);
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    // With DO_NOT_QUEUE a name held by another connection is answered with 3 (exists) at once,
    // instead of 2 (in queue) and ownership at some later time.
    if (answer != 1 /* PRIMARY_OWNER */)
      return make_error("the bus name " + bus_name_ + " is taken");

    // Whether a host shows the items: the watcher tells when one registers or leaves.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
      // Subscribed before the watch below asks for the first time, so that a host coming or going
      // after that question still triggers a new one.
      host_signals_.push_back(g_dbus_connection_signal_subscribe(
          connection_.get(), kWatcherName, kWatcherName, signal, kWatcherPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, &StatusNotifierItem::on_host_signal, this, nullptr));
    }
    // Called at once when a watcher is already there, and every time one appears later.
    watch_id_ = g_bus_watch_name_on_connection(
        connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        &StatusNotifierItem::on_watcher_appeared, &StatusNotifierItem::on_watcher_vanished, this,
        nullptr);
    // Both flags behind shown() are still false here; they change only when the main loop delivers
    // the replies.
    return {};
  }

  // A host shows the items the watcher has taken, so both must hold.
  bool shown() const override { return host_present_ && registered_; }

  // Changes the first entry with this id. Separators are not in items_, so asking for one gives
  // the error below.
  Result<void> set_item_enabled(std::string_view id, bool enabled) override {
    for (auto& [item, item_id] : items_) {
      if (item_id == id) {
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
        return {};
      }
    }
    return make_error("no menu item " + std::string(id));
  }

 private:
  // Takes ownership of `raw` and frees it; a null one still becomes an error, with a general
  // message.
  static Error take_error(GError* raw) {
    GErrorPtr error(raw);
    return make_error(error ? error->message : "unknown D-Bus error");
  }

  void build_menu() {
    menu_server_ = GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(kMenuPath));
    GObjectPtr<DbusmenuMenuitem> root =
        GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    for (const TrayMenuEntry& entry : options_.menu) {
      GObjectPtr<DbusmenuMenuitem> item =
          GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
      // A separator gets no label, no click handler and no place in items_, so it can be neither
      // enabled nor reported as clicked.
      if (entry.kind == TrayMenuEntry::Kind::kSeparator) {
        dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE,
                                       DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                       entry.text.c_str());
        dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_ENABLED,
                                            entry.enabled);
        // Keyed by the plain pointer, because that is what the activation signal passes back to
        // find the entry's id.
        items_.emplace(item.get(), entry.id);
        g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(&StatusNotifierItem::on_item_activated), this);
      }
      // The parent takes a reference of its own, so the item survives when the local pointer goes
      // at the end of this round.
      dbusmenu_menuitem_child_append(root.get(), item.get());
    }
    dbusmenu_server_set_root(menu_server_.get(), root.get());
    // Kept for the life of this object, since the keys of items_ point at the root's children.
    menu_root_ = std::move(root);
  }

  // libdbusmenu reports a click on a disabled item like any other; the menu's owner decides.
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    auto found = self->items_.find(item);
    if (found != self->items_.end())
      self->events_.on_menu_event(found->second, self->take_activation(timestamp));
  }

  // The host's proof of the user's click: the click's time where the host sends one (the menu's
  // events on X11), and the activation token it handed over just before (Wayland). A token is
  // good for one activation.
  Activation take_activation(uint32_t event_time) {
    Activation activation;
    activation.event_time = event_time;
    // Taking the token also clears it: after one ProvideXdgActivationToken the first click carries
    // the token and a second click carries an empty one.
    activation.token = std::exchange(activation_token_, std::string());
    return activation;
  }

  static void on_watcher_appeared(GDBusConnection* connection, const gchar* /*name*/,
                                  const gchar* /*owner*/, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Registration and the host question are both sent without waiting. Their replies may come in
    // either order, which does no harm, as each sets a flag of its own.
    g_dbus_connection_call(
        connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        self->cancellable_.get(), &on_registered, self);
    self->ask_for_host();
  }

  static void on_watcher_vanished(GDBusConnection* /*connection*/, const gchar* /*name*/,
                                  gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // A later watcher knows nothing of this item, so both answers lapse until on_watcher_appeared
    // has asked again. GIO also calls this at the start when no watcher is on the bus.
    self->host_present_ = false;
    self->registered_ = false;
  }

  static void on_host_signal(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                             const gchar* /*path*/, const gchar* /*interface*/,
                             const gchar* /*signal*/, GVariant* /*parameters*/, gpointer data) {
    // One host leaving may leave others: the watcher's property tells.
    static_cast<StatusNotifierItem*>(data)->ask_for_host();
  }

  // Reads the watcher's property afresh each time instead of counting host signals, so hosts
  // present before this item started are seen too.
  void ask_for_host() {
    g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath,
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                           &on_host_answer, this);
  }

  static void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(raw);
    // A cancelled call still gets its callback, by which time `data` may point at a destroyed
    // item. This test therefore has to come before any use of `data`.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
      return;  // the item is gone
    auto* self = static_cast<StatusNotifierItem*>(data);
    // A failed call or a value that is not a boolean counts as no host.
    gboolean present = FALSE;
    if (reply) {
      // The "v" format hands out a new reference, which `owned` releases.
      GVariant* value = nullptr;
      g_variant_get(reply.get(), "(v)", &value);
      GVariantPtr owned(value);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        present = g_variant_get_boolean(value);
    }
    self->host_present_ = present != FALSE;
  }

  // A watcher that refuses the item leaves the program without an icon until it appears again,
  // whatever hosts it has.
  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(raw);
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
      return;  // the item is gone
    // Only success matters here, not the reply's content: an error leaves `reply` null and the
    // item unregistered.
    static_cast<StatusNotifierItem*>(data)->registered_ = reply != nullptr;
  }

  static void on_method_call(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                             const gchar* /*path*/, const gchar* /*interface*/, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Copied because answering gives up the invocation, and the name is still compared after that.
    const std::string name = method;
    if (name == "ProvideXdgActivationToken") {
      const char* token = nullptr;
      g_variant_get(parameters, "(&s)", &token);
      // "&s" lends a pointer into `parameters`, so the token is copied before the answer is sent.
      // A newer token replaces an unused one.
      self->activation_token_ = token != nullptr ? token : "";
    }
    // Answer first: the handler may run the quit procedure or show a window.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate" || name == "SecondaryActivate") {
      // The host sends no time with these: the shell falls back on the display's own clock.
      TrayIconEvent event{TrayIconEvent::Kind::kClick,
                          name == "Activate" ? TrayButton::kLeft : TrayButton::kMiddle,
                          TrayButtonState::kUp, self->take_activation(0)};
      // The last use of `self`, so nothing here touches the item after the handler has run.
      self->events_.on_icon_event(event);
    }
    // ContextMenu: the host shows the exported menu itself (ItemIsMenu is false, Menu is set).
  }

  // Called whenever a host reads a property. The values are built afresh from the options and
  // icons, and GDBus takes over the floating result.
  static GVariant* on_get_property(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                   const gchar* /*path*/, const gchar* /*interface*/,
                                   const gchar* property, GError** error, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string name = property;
    if (name == "Category")
      return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
      return g_variant_new_string(self->options_.id.c_str());
    if (name == "Title")
      return g_variant_new_string(self->options_.tooltip.c_str());
    if (name == "Status")
      return g_variant_new_string("Active");
    if (name == "WindowId")
      return g_variant_new_int32(0);
    if (name == "IconPixmap")
      return pixmaps_variant(self->icons_);
    // The type demands a value even where there is no such icon, so an empty list is sent.
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
      return pixmaps_variant({});
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName")
      return g_variant_new_string("");
    // The four fields are icon name, icon pixmaps, title and description; only the title is
    // filled, with the same text that serves as Title.
    if (name == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps_variant({}), self->options_.tooltip.c_str(),
                           "");
    }
    if (name == "ItemIsMenu")
      return g_variant_new_boolean(self->options_.menu_on_left_click);
    if (name == "Menu")
      return g_variant_new_object_path(kMenuPath);
    // GDBus requires the error to be set whenever a getter returns null.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  TrayIconOptions options_;
  TrayEvents& events_;
  // A reference to the list held by the SniTray that created the item, so that SniTray has to
  // outlive it; the same goes for `events_` and its owner.
  const std::vector<GObjectPtr<GdkPixbuf>>& icons_;
  GObjectPtr<GDBusConnection> connection_;
  GObjectPtr<DbusmenuServer> menu_server_;
  GObjectPtr<DbusmenuMenuitem> menu_root_;
  std::map<DbusmenuMenuitem*, std::string> items_;
  std::string bus_name_;
  guint registration_id_ = 0;
  guint watch_id_ = 0;
  std::vector<guint> host_signals_;
  // Shared by all asynchronous calls of this item, so that one cancel in the destructor covers
  // every reply still due.
  GObjectPtr<GCancellable> cancellable_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  // No host until the watcher says so: without one, nothing on screen shows the icon.
  bool host_present_ = false;
  // Whether the watcher on the bus now took this item's registration.
  bool registered_ = false;
  // The token of the host's last ProvideXdgActivationToken, until a click uses it.
  std::string activation_token_;
};

}  // namespace

SniTray::SniTray(std::vector<GObjectPtr<GdkPixbuf>> icons) : icons_(std::move(icons)) {}

Result<std::unique_ptr<TrayIcon>> SniTray::create_tray(const TrayIconOptions& options,
                                                       TrayEvents& events) {
  // The item gets its final heap address before start() registers it as callback data; moving the
  // unique_ptr afterwards does not move the item.
  auto item = std::make_unique<StatusNotifierItem>(options, events, icons_);
  // Returning here destroys the item, and its destructor takes back whatever start() had already
  // registered.
  if (Result<void> started = item->start(); !started)
    return started.error();
  return std::unique_ptr<TrayIcon>(std::move(item));
}

}  // namespace tandemo_helper
