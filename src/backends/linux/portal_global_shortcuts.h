#pragma once

// Global shortcuts through the desktop portal's shortcut interface
// (org.freedesktop.portal.GlobalShortcuts on the session bus), the route GNOME (from 48) and KDE
// offer programs outside the compositor. The portal knows a program that is not a sandboxed app
// only by the application id it registers for its connection
// (org.freedesktop.host.portal.Registry; the desktop looks the id up among the installed desktop
// files), so each binding has a connection of its own that registers the id before anything
// else. Closing the binding's portal session releases the key.
//
// The desktop may ask the user before it binds (GNOME shows "Add Keyboard Shortcuts"), so a
// registration is answered later, through the handler: kBound once the portal lists the shortcut
// for the session, whatever its response code says (GNOME answers 2 to a bind that worked), kLost
// when it refuses, or drops the session or leaves the bus later. Only the signals of the portal
// process that held the name when the binding began count. UI thread.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/global_shortcut.h"

namespace tandemo_helper {

class PortalGlobalShortcuts final : public GlobalShortcuts {
 public:
  // `app_id` names the program to the desktop ("app.tandemo.helper"), as its desktop file does.
  PortalGlobalShortcuts(std::string app_id, ShortcutHandler handler);
  ~PortalGlobalShortcuts() override;
  PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
  PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

  // Whether the session bus's portal offers shortcuts to a program known by its registered id
  // now: a portal without the registry cannot tell whose shortcuts they are. Asks the bus (a few
  // seconds at most); any thread.
  static bool offered();

  // One shortcut at a time: the portal lets a session bind only once.
  Result<void> register_shortcut(const Shortcut& shortcut) override;
  Result<void> unregister_shortcut(const Shortcut& shortcut) override;
  bool answered_later(const Shortcut& shortcut) const override;
  // Whether a binding of `shortcut` was asked for and not unregistered since, whatever the
  // desktop answered.
  bool holds(const Shortcut& shortcut) const;

 private:
  struct Binding;
  void lost();
  void bound();
  // The portal's answer to the request `path` (its Response signal).
  void on_response(const std::string& path, std::uint32_t code, GVariant* results);
  void bind();
  void list();
  // Whether `shortcuts` (a(sa{sv})) give the binding its key.
  bool holds_key(GVariant* shortcuts) const;
  static void on_signal(GDBusConnection*, const char* sender, const char* path,
                        const char* interface, const char* signal, GVariant* parameters,
                        gpointer self);

  std::string app_id_;
  ShortcutHandler handler_;
  std::unique_ptr<Binding> binding_;
};

}  // namespace tandemo_helper
