/*
 * Turns each letter shortcut into a named action of one component on the session bus and hands the
 * service's press and release signals to a handler. Registration opens the bus on first use,
 * clears leftover actions, announces the action, asks for its keys and records it only once the
 * service has granted the exact key. That record list is the shared state: signals are looked up
 * in it by action name, and an action missing from it counts as foreign at the next cleanup. Bus
 * calls block the calling thread.
 */
#include "backends/linux/kglobalaccel_shortcuts.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace tandemo_helper {
namespace {

constexpr const char* kService = "org.kde.kglobalaccel";
constexpr const char* kPath = "/kglobalaccel";
constexpr const char* kInterface = "org.kde.KGlobalAccel";
// Spoken by the component's own object (see component_path), not by kPath: its signals and
// shortcutNames live there.
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";
// Limit for each blocking call; a registration makes several in a row, so its total wait can be
// longer.
constexpr int kCallTimeoutMs = 5000;

// Qt's key code: modifier bits over the key (Qt::Key_A is 0x41, as 'A').
std::int32_t qt_key(const Shortcut& shortcut) {
  // Ctrl+Alt+K gives 0x4B | 0x04000000 | 0x08000000 = 0x0C00004B.
  std::uint32_t code = static_cast<unsigned char>(shortcut.key);
  if (shortcut.modifiers & kModifierShift)
    code |= 0x02000000u;
  if (shortcut.modifiers & kModifierControl)
    code |= 0x04000000u;
  if (shortcut.modifiers & kModifierAlt)
    code |= 0x08000000u;
  if (shortcut.modifiers & kModifierSuper)
    code |= 0x10000000u;
  return static_cast<std::int32_t>(code);
}

// The key and the same key under Shift, Super or both, where the shortcut lacks them: the service
// matches modifiers exactly, so a Shift or Super someone else holds down (a remote peer's, say)
// would otherwise turn the key into another. The key itself comes first.
std::vector<std::int32_t> qt_keys(const Shortcut& shortcut) {
  std::vector<std::int32_t> keys;
  for (const std::uint32_t extra :
       {std::uint32_t{0}, std::uint32_t{kModifierShift}, std::uint32_t{kModifierSuper},
        std::uint32_t{kModifierShift | kModifierSuper}}) {
    Shortcut variant = shortcut;
    variant.modifiers |= extra;
    const std::int32_t key = qt_key(variant);
    // A modifier the shortcut already has yields a repeat: Ctrl+K gives four keys, Ctrl+Shift+K
    // two, and one with both Shift and Super just itself.
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      keys.push_back(key);
  }
  return keys;
}

// The action's name: the key combination, which is all the facility knows of it.
std::string action_name(const Shortcut& shortcut) {
  // The modifier order is fixed, so equal shortcuts get equal names, which the lookups by name
  // rely on: Ctrl+Alt+K is "ctrl+alt+k".
  std::string name;
  if (shortcut.modifiers & kModifierControl)
    name += "ctrl+";
  if (shortcut.modifiers & kModifierAlt)
    name += "alt+";
  if (shortcut.modifiers & kModifierShift)
    name += "shift+";
  if (shortcut.modifiers & kModifierSuper)
    name += "super+";
  return name + static_cast<char>(shortcut.key - 'A' + 'a');
}

// The service's object for a component: its name with the characters a path cannot hold as
// underscores.
std::string component_path(const std::string& component) {
  // "app.tandemo.helper" becomes "/component/app_tandemo_helper".
  std::string path = "/component/";
  for (char c : component)
    path += g_ascii_isalnum(c) ? c : '_';
  return path;
}

// Takes over the error, so callers must not use or free `raw` afterwards; a null one reads "no
// answer".
Error call_error(const char* what, GError* raw) {
  GErrorPtr error(raw);
  return make_error(std::string(what) + ": " + (error ? error->message : "no answer"));
}

}  // namespace

KGlobalAccelShortcuts::KGlobalAccelShortcuts(std::string component, std::string friendly_name,
                                             ShortcutHandler handler)
    : component_(std::move(component)),
      friendly_name_(std::move(friendly_name)),
      handler_(std::move(handler)) {}

KGlobalAccelShortcuts::~KGlobalAccelShortcuts() {
  // Ends even when the bus fails, because unregister_shortcut erases the entry before it makes a
  // call.
  while (!registered_.empty())
    (void)unregister_shortcut(registered_.back().shortcut);
  // The subscription holds a bare `this`, so it must not outlive the object.
  if (bus_ && subscription_ != 0)
    g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

bool KGlobalAccelShortcuts::available() {
  GError* raw = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus)
    return false;
  // Asks the bus itself, not the service, so that the question does not start a service that is
  // not running.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr)
    return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

Result<GDBusConnection*> KGlobalAccelShortcuts::bus() {
  // A failed connection leaves bus_ empty, so the next call tries again.
  if (!bus_) {
    GError* raw = nullptr;
    bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (!bus_)
      return call_error("no session bus", raw);
    // One subscription for every action of the component, made before the first key can come.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kService, kComponentInterface, nullptr, component_path(component_).c_str(),
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &KGlobalAccelShortcuts::on_signal, this, nullptr);
  }
  return bus_.get();
}

// The result is a floating reference that the enclosing g_variant_new consumes, so each call needs
// a fresh one. The action's name also serves as its friendly name.
GVariant* KGlobalAccelShortcuts::action_id(const std::string& action) const {
  // componentUnique, actionUnique, componentFriendly, actionFriendly
  const char* parts[] = {component_.c_str(), action.c_str(), friendly_name_.c_str(),
                         action.c_str()};
  return g_variant_new_strv(parts, 4);
}

Result<void> KGlobalAccelShortcuts::register_shortcut(const Shortcut& shortcut) {
  // Registering twice succeeds without asking the service again.
  if (std::any_of(registered_.begin(), registered_.end(),
                  [&](const Registered& r) { return r.shortcut == shortcut; })) {
    return {};
  }
  if (shortcut.key < 'A' || shortcut.key > 'Z')
    return make_error("only letter keys can be global shortcuts");
  Result<GDBusConnection*> connection = bus();
  if (!connection)
    return connection.error();
  const std::string action = action_name(shortcut);
  // Must come before doRegister: the new action is not in registered_ yet, so a later cleanup
  // would take it for a foreign one and remove it.
  remove_foreign_actions();

  GError* raw = nullptr;
  GVariant* done =
      g_dbus_connection_call_sync(*connection, kService, kPath, kInterface, "doRegister",
                                  g_variant_new("(@as)", action_id(action)), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
  if (done == nullptr)
    return call_error("the shortcut service refused the action", raw);
  g_variant_unref(done);

  // SetPresent (2) | NoAutoloading (4): these keys now, whatever a saved setting says. The
  // service gives what no other program holds; the action is ours only with the key itself.
  const std::vector<std::int32_t> wanted = qt_keys(shortcut);
  // qt_keys puts the exact key first; the variants after it are welcome but not required.
  const std::int32_t key = wanted.front();
  GVariant* keys =
      g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, wanted.data(), wanted.size(), sizeof(key));
  GVariant* reply = g_dbus_connection_call_sync(
      *connection, kService, kPath, kInterface, "setShortcut",
      g_variant_new("(@as@aiu)", action_id(action), keys, 6u), G_VARIANT_TYPE("(ai)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
  if (reply == nullptr)
    return call_error("the shortcut service refused the key", raw);
  GVariant* given = g_variant_get_child_value(reply, 0);
  gsize count = 0;
  const auto* given_keys =
      static_cast<const std::int32_t*>(g_variant_get_fixed_array(given, &count, sizeof(key)));
  // Only the exact key decides: for Ctrl+K, a reply holding just Ctrl+Shift+K counts as taken,
  // while Ctrl+K alone is enough. The search comes before the unrefs because given_keys points
  // into `given`.
  const bool ours = std::find(given_keys, given_keys + count, key) != given_keys + count;
  g_variant_unref(given);
  g_variant_unref(reply);
  if (!ours) {
    // Another program holds the key: the service left this action without one.
    GVariant* gone =
        g_dbus_connection_call_sync(*connection, kService, kPath, kInterface, "unRegister",
                                    g_variant_new("(@as)", action_id(action)), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (gone != nullptr)
      g_variant_unref(gone);
    return make_error("the key is taken by another program");
  }
  // From here on on_signal finds the action and remove_foreign_actions spares it.
  registered_.push_back({shortcut, action});
  return {};
}

Result<void> KGlobalAccelShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  auto found = std::find_if(registered_.begin(), registered_.end(),
                            [&](const Registered& r) { return r.shortcut == shortcut; });
  // Removing an unknown shortcut counts as success.
  if (found == registered_.end())
    return {};
  // Copied before the erase, which destroys the entry; the destructor passes a reference into that
  // same entry, so `shortcut` must not be read after it either.
  const std::string action = found->action;
  // Forgotten even if the call below fails; the next cleanup then sees the action as foreign and
  // tries again to remove it.
  registered_.erase(found);
  Result<GDBusConnection*> connection = bus();
  if (!connection)
    return connection.error();
  GError* raw = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(*connection, kService, kPath, kInterface, "unRegister",
                                  g_variant_new("(@as)", action_id(action)), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
  if (reply == nullptr)
    return call_error("the shortcut service kept the action", raw);
  g_variant_unref(reply);
  return {};
}

void KGlobalAccelShortcuts::remove_foreign_actions() {
  // A call to an absent service could make the bus start it, so its presence is checked first.
  if (!available())
    return;
  Result<GDBusConnection*> connection = bus();
  if (!connection)
    return;
  GVariant* reply = g_dbus_connection_call_sync(
      *connection, kService, component_path(component_).c_str(), kComponentInterface,
      "shortcutNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      nullptr, nullptr);
  if (reply == nullptr)
    return;  // the component is not known to the service: nothing of it left anywhere
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const char* name = nullptr;
  // "&s" lends the string from the reply, which therefore stays referenced until the loop is done.
  while (g_variant_iter_next(names, "&s", &name)) {
    if (std::any_of(registered_.begin(), registered_.end(),
                    [&](const Registered& r) { return r.action == name; }))
      continue;
    GVariant* gone =
        g_dbus_connection_call_sync(*connection, kService, kPath, kInterface, "unRegister",
                                    g_variant_new("(@as)", action_id(name)), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    // A refusal is ignored and the loop goes on to the next name.
    if (gone != nullptr)
      g_variant_unref(gone);
  }
  g_variant_iter_free(names);
  g_variant_unref(reply);
}

void KGlobalAccelShortcuts::on_signal(GDBusConnection*, const char*, const char*, const char*,
                                      const char* signal, GVariant* parameters, gpointer self) {
  auto* shortcuts = static_cast<KGlobalAccelShortcuts*>(self);
  const bool pressed = g_strcmp0(signal, "globalShortcutPressed") == 0;
  // The subscription names no signal, so others of the interface arrive here too.
  if (!pressed && g_strcmp0(signal, "globalShortcutReleased") != 0)
    return;
  // g_variant_get needs a matching type, so a signal of another shape is dropped first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssx)")))
    return;
  const char* component = nullptr;
  const char* action = nullptr;
  gint64 timestamp = 0;
  g_variant_get(parameters, "(&s&sx)", &component, &action, &timestamp);
  // Different names can share an object path ("a.b" and "a-b" both end in "a_b"), so the real name
  // is compared.
  if (shortcuts->component_ != component)
    return;
  for (const Registered& r : shortcuts->registered_) {
    // All keys of an action report the same name, so Ctrl+Shift+K pressed as a variant of Ctrl+K
    // reaches the handler as Ctrl+K.
    if (r.action == action) {
      // A copy: the handler may unregister, which changes the list.
      const Shortcut shortcut = r.shortcut;
      shortcuts->handler_(shortcut, pressed ? ShortcutState::kPressed : ShortcutState::kReleased);
      // Leaves at once, since the handler may have invalidated the loop's iterators.
      return;
    }
  }
}

}  // namespace tandemo_helper
