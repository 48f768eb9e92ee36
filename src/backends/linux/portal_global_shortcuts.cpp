#include "backends/linux/portal_global_shortcuts.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "backends/linux/gobject_ptr.h"
#include "backends/linux/gvariant_ptr.h"

namespace tandemo_helper {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// A portal call itself answers at once; what the desktop decides comes later as a signal.
constexpr int kCallTimeoutMs = 5'000;

Error call_error(const std::string& what, GError* raw) {
  GErrorPtr error(raw);
  return make_error(what + ": " + (error ? error->message : "no answer"));
}

// `to`: the portal's name, or once known the unique name of the process that holds it (which
// starts no new portal where it has gone).
GVariantPtr call(GDBusConnection* bus, const char* to, const char* path, const char* interface,
                 const char* method, GVariant* parameters, const GVariantType* reply,
                 GError** error) {
  return GVariantPtr(g_dbus_connection_call_sync(bus, to, path, interface, method, parameters,
                                                 reply, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                 nullptr, error));
}

// The key as the shortcuts portal writes a trigger ("CTRL+ALT+s"), and as the program names the
// portal's shortcut: the variants below each are one shortcut of their own.
std::string trigger(const Shortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers & kModifierControl)
    text += "CTRL+";
  if (shortcut.modifiers & kModifierAlt)
    text += "ALT+";
  if (shortcut.modifiers & kModifierShift)
    text += "SHIFT+";
  if (shortcut.modifiers & kModifierSuper)
    text += "LOGO+";
  return text + static_cast<char>(shortcut.key - 'A' + 'a');
}

// The key and the same key under Shift, Super or both, where the shortcut lacks them: desktops
// match modifiers exactly, so a Shift or Super someone else holds down (a remote peer's, say)
// would otherwise turn the key into another. The key itself comes first.
std::vector<Shortcut> variants(const Shortcut& shortcut) {
  std::vector<Shortcut> keys;
  for (const std::uint32_t extra :
       {std::uint32_t{0}, std::uint32_t{kModifierShift}, std::uint32_t{kModifierSuper},
        std::uint32_t{kModifierShift | kModifierSuper}}) {
    Shortcut variant = shortcut;
    variant.modifiers |= extra;
    if (std::find(keys.begin(), keys.end(), variant) == keys.end())
      keys.push_back(variant);
  }
  return keys;
}

// The portal names a caller's request and session objects after its unique name and a token.
std::string object_path(GDBusConnection* bus, const char* kind, const std::string& token) {
  std::string sender;
  const char* unique = g_dbus_connection_get_unique_name(bus);
  for (const char* c = unique != nullptr ? unique : ""; *c != '\0'; ++c) {
    if (*c != ':')
      sender += *c == '.' ? '_' : *c;
  }
  return std::string(kPath) + "/" + kind + "/" + sender + "/" + token;
}

// Tokens never used before by this process: a late signal of an earlier binding must not pass
// for one of a later binding. Not "tandemo…": those name the remote-desktop sessions.
std::string next_token() {
  static unsigned tokens = 0;
  return "stopkey" + std::to_string(++tokens);
}

bool has_interface(GDBusConnection* bus, const char* interface) {
  // Starts the portal if it is not running yet; a portal without the interface answers with an
  // error.
  GVariantPtr reply =
      call(bus, kService, kPath, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), nullptr);
  return static_cast<bool>(reply);
}

}  // namespace

struct PortalGlobalShortcuts::Binding {
  enum class Stage { kCreating, kBinding, kListing, kBound, kLost };

  Shortcut shortcut;
  std::vector<Shortcut> keys;  // the portal's shortcut ids are their triggers
  GObjectPtr<GDBusConnection> bus;
  std::string owner;  // the portal process's unique name
  std::string session;
  std::string request;  // the request whose answer comes next
  Stage stage = Stage::kCreating;
  std::vector<unsigned> subscriptions;

  ~Binding() {
    if (!bus)
      return;
    for (unsigned id : subscriptions)
      g_dbus_connection_signal_unsubscribe(bus.get(), id);
    if (!session.empty()) {
      // Releases the keys (a session the portal has closed or never made answers with an
      // error); the connection's end would, too.
      GVariantPtr closed(g_dbus_connection_call_sync(
          bus.get(), owner.c_str(), session.c_str(), kSession, "Close", nullptr, nullptr,
          G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
    }
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  }

  void listen(const char* interface, const char* signal, const char* path, gpointer self) {
    subscriptions.push_back(g_dbus_connection_signal_subscribe(
        bus.get(), owner.c_str(), interface, signal, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &PortalGlobalShortcuts::on_signal, self, nullptr));
  }
};

PortalGlobalShortcuts::PortalGlobalShortcuts(std::string app_id, ShortcutHandler handler)
    : app_id_(std::move(app_id)), handler_(std::move(handler)) {}

PortalGlobalShortcuts::~PortalGlobalShortcuts() = default;

bool PortalGlobalShortcuts::offered() {
  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus)
    return false;
  if (!has_interface(bus.get(), kShortcuts))
    return false;
  // The registry has no properties to read: its introspection says whether it is there.
  GVariantPtr reply = call(bus.get(), kService, kPath, "org.freedesktop.DBus.Introspectable",
                           "Introspect", nullptr, G_VARIANT_TYPE("(s)"), nullptr);
  if (!reply)
    return false;
  const char* xml = nullptr;
  g_variant_get(reply.get(), "(&s)", &xml);
  return std::string_view(xml).find(std::string("\"") + kRegistry + "\"") != std::string_view::npos;
}

Result<void> PortalGlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
  if (binding_ && binding_->stage != Binding::Stage::kLost) {
    if (binding_->shortcut == shortcut)
      return {};
    return make_error("the desktop's portal binds one shortcut at a time");
  }
  binding_.reset();
  if (shortcut.key < 'A' || shortcut.key > 'Z')
    return make_error("only letter keys can be global shortcuts");

  auto binding = std::make_unique<Binding>();
  binding->shortcut = shortcut;
  binding->keys = variants(shortcut);
  GError* raw = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!address)
    return call_error("no session bus", raw);
  // A connection of the binding's own: the id must be registered before the connection's first
  // portal call, and the session goes with the connection at the latest.
  binding->bus = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  if (!binding->bus)
    return call_error("no session bus", raw);
  GDBusConnection* bus = binding->bus.get();
  g_dbus_connection_set_exit_on_close(bus, FALSE);

  if (!call(bus, kService, kPath, kRegistry, "Register",
            g_variant_new("(sa{sv})", app_id_.c_str(), nullptr), nullptr, &raw))
    return call_error("the desktop portal did not take the program's id", raw);
  GVariantPtr owner(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      nullptr, &raw));
  if (!owner)
    return call_error("the desktop portal is not running", raw);
  const char* unique = nullptr;
  g_variant_get(owner.get(), "(&s)", &unique);
  binding->owner = unique;

  const std::string session_token = next_token();
  const std::string request_token = next_token();
  binding->session = object_path(bus, "session", session_token);
  binding->request = object_path(bus, "request", request_token);
  // Every signal the binding listens to, before the first can come.
  binding->listen(kShortcuts, nullptr, kPath, this);
  binding->listen(kSession, "Closed", binding->session.c_str(), this);
  binding->listen(kRequest, "Response", nullptr, this);
  binding->subscriptions.push_back(g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", kService, G_DBUS_SIGNAL_FLAGS_NONE,
      &PortalGlobalShortcuts::on_signal, this, nullptr));

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token",
                        g_variant_new_string(request_token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(session_token.c_str()));
  if (!call(bus, unique, kPath, kShortcuts, "CreateSession", g_variant_new("(a{sv})", &options),
            G_VARIANT_TYPE("(o)"), &raw))
    return call_error("the desktop portal made no shortcut session", raw);
  binding_ = std::move(binding);
  return {};
}

Result<void> PortalGlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  if (binding_ && binding_->shortcut == shortcut)
    binding_.reset();
  return {};
}

bool PortalGlobalShortcuts::holds(const Shortcut& shortcut) const {
  return binding_ && binding_->shortcut == shortcut;
}

bool PortalGlobalShortcuts::answered_later(const Shortcut& shortcut) const {
  return binding_ && binding_->shortcut == shortcut && binding_->stage != Binding::Stage::kBound &&
         binding_->stage != Binding::Stage::kLost;
}

void PortalGlobalShortcuts::bind() {
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  for (const Shortcut& key : binding_->keys) {
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
    // What the desktop's settings list the shortcut as.
    const std::string description = key == binding_->shortcut
                                        ? "Stop sharing and remote control"
                                        : "Stop sharing and remote control (" + trigger(key) + ")";
    g_variant_builder_add(&details, "{sv}", "description",
                          g_variant_new_string(description.c_str()));
    g_variant_builder_add(&details, "{sv}", "preferred_trigger",
                          g_variant_new_string(trigger(key).c_str()));
    g_variant_builder_add(&shortcuts, "(sa{sv})", trigger(key).c_str(), &details);
  }
  const std::string token = next_token();
  binding_->request = object_path(binding_->bus.get(), "request", token);
  binding_->stage = Binding::Stage::kBinding;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (!call(
          binding_->bus.get(), binding_->owner.c_str(), kPath, kShortcuts, "BindShortcuts",
          g_variant_new("(oa(sa{sv})sa{sv})", binding_->session.c_str(), &shortcuts, "", &options),
          G_VARIANT_TYPE("(o)"), nullptr))
    lost();
}

void PortalGlobalShortcuts::list() {
  const std::string token = next_token();
  binding_->request = object_path(binding_->bus.get(), "request", token);
  binding_->stage = Binding::Stage::kListing;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (!call(binding_->bus.get(), binding_->owner.c_str(), kPath, kShortcuts, "ListShortcuts",
            g_variant_new("(oa{sv})", binding_->session.c_str(), &options), G_VARIANT_TYPE("(o)"),
            nullptr))
    lost();
}

bool PortalGlobalShortcuts::holds_key(GVariant* shortcuts) const {
  if (shortcuts == nullptr || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})")))
    return false;
  const std::string wanted = trigger(binding_->shortcut);
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* id = nullptr;
  GVariant* details = nullptr;
  bool found = false;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &details)) {
    GVariantPtr owned(details);
    if (found || wanted != id)
      continue;
    // A shortcut listed with no trigger at all is the program's in name only: another holds the
    // key, or the user left it unset.
    const char* given = nullptr;
    found = !g_variant_lookup(details, "trigger_description", "&s", &given) || *given != '\0';
  }
  return found;
}

void PortalGlobalShortcuts::on_response(const std::string& path, std::uint32_t code,
                                        GVariant* results) {
  if (path != binding_->request)
    return;
  binding_->request.clear();
  switch (binding_->stage) {
    case Binding::Stage::kCreating: {
      const char* session = nullptr;
      if (code != 0 || !g_variant_lookup(results, "session_handle", "&s", &session) ||
          binding_->session != session) {
        lost();
        return;
      }
      bind();
      return;
    }
    case Binding::Stage::kBinding: {
      // The answer's code does not tell (GNOME answers 2 to a bind that worked); the list does,
      // the bind's own or else the portal's list for the session.
      GVariantPtr shortcuts(g_variant_lookup_value(results, "shortcuts", nullptr));
      if (holds_key(shortcuts.get()))
        bound();
      else
        list();
      return;
    }
    case Binding::Stage::kListing: {
      GVariantPtr shortcuts(g_variant_lookup_value(results, "shortcuts", nullptr));
      if (holds_key(shortcuts.get()))
        bound();
      else
        lost();
      return;
    }
    case Binding::Stage::kBound:
    case Binding::Stage::kLost:
      return;
  }
}

void PortalGlobalShortcuts::bound() {
  if (binding_->stage == Binding::Stage::kBound)
    return;
  binding_->stage = Binding::Stage::kBound;
  const Shortcut shortcut = binding_->shortcut;
  handler_(shortcut, ShortcutState::kBound);
}

void PortalGlobalShortcuts::lost() {
  if (binding_->stage == Binding::Stage::kLost)
    return;
  binding_->stage = Binding::Stage::kLost;
  const Shortcut shortcut = binding_->shortcut;
  handler_(shortcut, ShortcutState::kLost);
}

void PortalGlobalShortcuts::on_signal(GDBusConnection*, const char*, const char* path,
                                      const char* interface, const char* signal,
                                      GVariant* parameters, gpointer self) {
  auto* shortcuts = static_cast<PortalGlobalShortcuts*>(self);
  Binding* binding = shortcuts->binding_.get();
  if (binding == nullptr || binding->stage == Binding::Stage::kLost)
    return;
  const std::string_view name(signal);
  if (name == "NameOwnerChanged") {
    const char* bus_name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) {
      g_variant_get(parameters, "(&s&s&s)", &bus_name, &old_owner, &new_owner);
      // The portal that holds the session left the bus, or another took its name: the keys are
      // no longer delivered by anyone the binding knows.
      if (binding->owner != new_owner)
        shortcuts->lost();
    }
    return;
  }
  if (g_strcmp0(interface, kRequest) == 0 && name == "Response") {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
      return;
    std::uint32_t code = 0;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    GVariantPtr owned(results);
    shortcuts->on_response(path, code, results);
    return;
  }
  if (g_strcmp0(interface, kSession) == 0 && name == "Closed") {
    shortcuts->lost();
    return;
  }
  if (g_strcmp0(interface, kShortcuts) != 0)
    return;
  if (name == "ShortcutsChanged") {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))")))
      return;
    const char* session = nullptr;
    GVariant* list = nullptr;
    g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &list);
    GVariantPtr owned(list);
    if (binding->session != session)
      return;
    if (shortcuts->holds_key(list))
      shortcuts->bound();
    else if (binding->stage == Binding::Stage::kBound)
      shortcuts->lost();  // the user took the key away in the desktop's settings
    return;
  }
  const bool pressed = name == "Activated";
  if (!pressed && name != "Deactivated")
    return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
    return;
  const char* session = nullptr;
  const char* id = nullptr;
  guint64 timestamp = 0;
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, nullptr);
  if (binding->session != session ||
      std::none_of(binding->keys.begin(), binding->keys.end(),
                   [&](const Shortcut& key) { return trigger(key) == id; }))
    return;
  // A key the desktop delivers is bound, whatever the answers said before.
  shortcuts->bound();
  if (shortcuts->binding_.get() != binding || binding->stage != Binding::Stage::kBound)
    return;
  const Shortcut shortcut = binding->shortcut;
  shortcuts->handler_(shortcut, pressed ? ShortcutState::kPressed : ShortcutState::kReleased);
}

}  // namespace tandemo_helper
