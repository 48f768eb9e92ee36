#include "backends/linux/display_safety.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <unordered_set>
#include <utility>

#include "backends/linux/gobject_ptr.h"
#include "backends/linux/input/wlr_virtual_input.h"
#include "backends/linux/kglobalaccel_shortcuts.h"
#include "backends/linux/portal_global_shortcuts.h"
#include "backends/linux/sway_ipc_shortcuts.h"
#include "backends/linux/xwayland_overlay.h"

namespace tandemo_helper {
namespace {

// Whether a shortcut service of the desktop hears keys whichever window has the focus: sway's
// bindings, the portal's, or KDE's own. Asks sway and the bus.
bool stop_key_service_runs() {
  return SwayIpcShortcuts::available() || PortalGlobalShortcuts::offered() ||
         KGlobalAccelShortcuts::available();
}

// Whether GNOME's shell runs, whose top bar shows an indicator for every remote-desktop session
// with a way to end it. Asks the bus.
bool shell_shows_sharing_indicator() {
  GObjectPtr<GDBusConnection> bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus)
    return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.gnome.Shell"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr)
    return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

DisplaySafety::DisplaySafety(std::shared_ptr<PortalRemoteDesktop> portal)
    : portal_(std::move(portal)) {}

void DisplaySafety::survey() {
  GdkDisplay* display = gdk_display_get_default();
  SafetyPromises found;
  // GDK on X11 inside a Wayland session (GDK_BACKEND=x11) talks to XWayland, which carries
  // input, key grabs and stacking for X clients only: none of the X11 promises hold there.
  const bool under_wayland = inside_wayland_session();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display) && !under_wayland) {
    found.input_reaches_desktop = true;
    found.indicators_on_top = true;
    found.stop_shortcut = true;
  } else if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
    // The strips and the banner become overlay surfaces where the compositor has the layer
    // shell, and override-redirect windows on its XWayland where it has not; only some
    // compositors keep those above their own windows. Elsewhere the banner is placed and
    // stacked by the compositor like any window, and no way to stop that the user can count on.
    found.indicators_on_top =
        gtk_layer_is_supported() || XWaylandOverlay::keeps_indicators_on_top();
  }
  const bool virtual_input =
      display != nullptr && GDK_IS_WAYLAND_DISPLAY(display) && wlr_virtual_input_offered();
  if (under_wayland) {
    // Only what the bus knows without starting anything: a question to the portal would start
    // it, and the UI thread does not wait for that while the program starts. The workers ask it
    // at each ask and each session's start.
    found.stop_shortcut = SwayIpcShortcuts::available() || KGlobalAccelShortcuts::available();
    found.desktop_indicator = shell_shows_sharing_indicator();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    promises_ = found;
    wayland_session_ = under_wayland;
    virtual_input_ = virtual_input;
    ui_thread_ = std::this_thread::get_id();
  }
  if (under_wayland && display != nullptr) {
    portal_->watch_closes([this](const std::string& reason) {
      if (grant_withdrawn_)
        grant_withdrawn_(reason);
    });
    read_layout();
    g_signal_connect(gdk_keymap_get_for_display(display), "keys-changed",
                     G_CALLBACK(&DisplaySafety::on_keys_changed), this);
  }
}

void DisplaySafety::on_keys_changed(GdkKeymap*, gpointer self) {
  static_cast<DisplaySafety*>(self)->read_layout();
}

void DisplaySafety::read_layout() {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  std::unordered_set<std::uint32_t> symbols;
  // Every symbol on every level of every key the layout defines (X key codes 8 to 255).
  for (guint code = 8; code < 256; ++code) {
    guint* keyvals = nullptr;
    gint count = 0;
    if (!gdk_keymap_get_entries_for_keycode(keymap, code, nullptr, &keyvals, &count))
      continue;
    for (gint i = 0; i < count; ++i) {
      if (keyvals[i] != 0)
        symbols.insert(keyvals[i]);
    }
    g_free(keyvals);
  }
  portal_->set_layout_symbols(std::move(symbols));
}

SafetyPromises DisplaySafety::promises() const {
  SafetyPromises promises;
  bool wayland_session = false;
  bool virtual_input = false;
  bool on_ui_thread = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    promises = promises_;
    wayland_session = wayland_session_;
    virtual_input = virtual_input_;
    on_ui_thread = std::this_thread::get_id() == ui_thread_;
  }
  if (!wayland_session)
    return promises;
  if (!on_ui_thread) {
    // Each worker's question (an ask, a session's start) is answered by the desktop as it is
    // now; the UI thread, which never waits for the bus, gets the latest of these answers.
    promises.stop_shortcut = stop_key_service_runs();
    promises.desktop_indicator = shell_shows_sharing_indicator();
    const std::lock_guard<std::mutex> lock(mutex_);
    promises_.stop_shortcut = promises.stop_shortcut;
    promises_.desktop_indicator = promises.desktop_indicator;
  }
  if (virtual_input) {
    // The compositor takes the virtual devices' input from any client: nothing to grant.
    promises.input_reaches_desktop = true;
  } else if (portal_->session_live()) {
    // A granted session is its own proof that the portal is there.
    promises.input_on_grant = true;
    promises.input_reaches_desktop = true;
  } else {
    promises.input_on_grant = portal_->offered(!on_ui_thread).value_or(false);
    promises.input_reaches_desktop = false;
  }
  return promises;
}

Result<void> DisplaySafety::grant_input(std::chrono::milliseconds limit,
                                        const std::string& parent_window) {
  if (!promises().input_on_grant)
    return DesktopSafety::grant_input(limit, parent_window);
  return portal_->start_session(limit, parent_window);
}

GrantDialog DisplaySafety::grant_dialog() const {
  GrantDialog dialog;
  // A colon-separated list, most specific first ("ubuntu:GNOME").
  const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
  gchar** names = g_strsplit(desktops != nullptr ? desktops : "", ":", -1);
  for (gchar** name = names; *name != nullptr; ++name) {
    if (g_ascii_strcasecmp(*name, "GNOME") == 0)
      dialog.desktop = GrantDialog::Desktop::kGnome;
  }
  g_strfreev(names);
  dialog.answer_kept = portal_->restore_token_kept();
  return dialog;
}

void DisplaySafety::on_grant_withdrawn(std::function<void(const std::string& reason)> ended) {
  grant_withdrawn_ = std::move(ended);
}

bool DisplaySafety::uses_virtual_input() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return virtual_input_;
}

void DisplaySafety::end_input_grant() {
  portal_->end_session();
}

}  // namespace tandemo_helper
