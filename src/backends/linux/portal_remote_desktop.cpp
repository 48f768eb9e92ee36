#include "backends/linux/portal_remote_desktop.h"

#include <utility>

#include "backends/linux/gvariant_ptr.h"
#include "backends/linux/portal_eis.h"
#include "backends/linux/portal_request.h"

namespace tandemo_helper {
namespace {

constexpr int kProbeTimeoutMs = 5'000;
constexpr std::uint32_t kKeyboardAndPointer = 1 | 2;
constexpr std::uint32_t kMonitorSource = 1;

}  // namespace

Result<GDBusConnection*> PortalRemoteDesktop::connection() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (connection_)
      return connection_.get();
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr)
    return portal_call_error("session bus", error);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!connection_)
    connection_ = GObjectPtr<GDBusConnection>::adopt(bus);
  else
    g_object_unref(bus);
  return connection_.get();
}

std::optional<bool> PortalRemoteDesktop::offered(bool may_ask) {
  if (!may_ask) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return offered_;
  }
  const std::lock_guard<std::mutex> probing(probe_mutex_);
  bool found = false;
  if (Result<GDBusConnection*> bus = connection()) {
    // Starts the portal if it is not running yet; a desktop without the interface answers with
    // an error.
    GVariantPtr reply(g_dbus_connection_call_sync(
        *bus, kPortalService, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kPortalRemoteDesktop, "AvailableDeviceTypes"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr));
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply.get(), "(v)", &value);
      GVariantPtr types(value);
      found = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) &&
              (g_variant_get_uint32(value) & kKeyboardAndPointer) == kKeyboardAndPointer;
    }
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  offered_ = found;
  return offered_;
}

Result<void> PortalRemoteDesktop::start_session(std::chrono::milliseconds limit,
                                                const std::string& parent_window) {
  Result<GDBusConnection*> bus = connection();
  if (!bus)
    return bus.error();
  std::optional<Peer> unused;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (session_ && session_->used)
      ended_.push_back(session_->peer);  // the input thread may still be releasing on it
    else if (session_)
      unused = session_->peer;
    session_.reset();
  }
  if (unused)
    close(*unused);

  // The process that answers now is the one whose answers and session count.
  Result<std::string> owner = portal_owner(*bus);
  if (!owner)
    return owner.error();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::uint32_t version = remote_desktop_version(*bus, *owner);
  // Input through libei needs no screen cast, which some desktops cannot give (KWin without
  // OpenGL): it is asked for only where the input goes over D-Bus.
  const bool through_eis = eis_connector_ && version >= 2;
  PortalRequestWaiter waiter(*bus, *owner, deadline);
  std::string token = waiter.token();
  GVariantBuilder create;
  g_variant_builder_init(&create, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&create, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&create, "{sv}", "session_handle_token",
                        g_variant_new_string(waiter.token().c_str()));
  Result<GVariantPtr> created = waiter.request(kPortalRemoteDesktop, "CreateSession",
                                               g_variant_new("(a{sv})", &create), token);
  if (!created)
    return created.error();
  const char* raw_handle = nullptr;
  if (!g_variant_lookup(created->get(), "session_handle", "&s", &raw_handle) &&
      !g_variant_lookup(created->get(), "session_handle", "&o", &raw_handle))
    return make_error("CreateSession: no session handle");
  const Peer peer{raw_handle, *owner};
  // From here the desktop may close the session at any moment, before it is started as well:
  // the UI thread, which hears of that, marks it here.
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    setup_ = Setup{peer, false};
  }

  // From here a failed step leaves a session the desktop must be told to drop, and a restore
  // token the desktop did not take.
  bool token_offered = false;
  const auto fail = [&](Error error) -> Result<void> {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      setup_.reset();
    }
    close(peer);
    if (token_offered)
      restore_.forget();
    return error;
  };

  token = waiter.token();
  GVariantBuilder devices;
  g_variant_builder_init(&devices, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&devices, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&devices, "{sv}", "types", g_variant_new_uint32(kKeyboardAndPointer));
  token_offered = restore_.add_to_selection(&devices, version);
  if (Result<GVariantPtr> selected =
          waiter.request(kPortalRemoteDesktop, "SelectDevices",
                         g_variant_new("(oa{sv})", peer.handle.c_str(), &devices), token);
      !selected)
    return fail(selected.error());

  // The primary monitor as a stream of the same session: pointer positions are given on it.
  if (!through_eis) {
    token = waiter.token();
    GVariantBuilder sources;
    g_variant_builder_init(&sources, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&sources, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&sources, "{sv}", "types", g_variant_new_uint32(kMonitorSource));
    g_variant_builder_add(&sources, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    if (Result<GVariantPtr> selected =
            waiter.request(kPortalScreenCast, "SelectSources",
                           g_variant_new("(oa{sv})", peer.handle.c_str(), &sources), token);
        !selected)
      return fail(selected.error());
  }

  token = waiter.token();
  Result<GVariantPtr> started =
      waiter.request(kPortalRemoteDesktop, "Start",
                     g_variant_new("(os@a{sv})", peer.handle.c_str(), parent_window.c_str(),
                                   request_options(token)),
                     token);
  if (!started)
    return fail(started.error());
  std::uint32_t granted = 0;
  if (!g_variant_lookup(started->get(), "devices", "u", &granted) ||
      (granted & kKeyboardAndPointer) != kKeyboardAndPointer)
    return fail(make_error("Start: the desktop let in no pointer and keyboard"));

  Session session{peer, std::nullopt, {}, false, false, false, nullptr};
  if (through_eis) {
    Result<int> socket = connect_to_eis(*bus, peer.owner, peer.handle);
    if (!socket)
      return fail(socket.error());
    Result<std::shared_ptr<EiInput>> eis = eis_connector_(*socket, deadline);
    if (!eis)
      return fail(eis.error());
    session.eis = std::move(*eis);
  }
  GVariantIter* streams = nullptr;
  if (g_variant_lookup(started->get(), "streams", "a(ua{sv})", &streams)) {
    std::uint32_t node = 0;
    GVariant* properties = nullptr;
    if (g_variant_iter_next(streams, "(u@a{sv})", &node, &properties)) {
      GVariantPtr owned(properties);
      std::int32_t width = 0;
      std::int32_t height = 0;
      if (g_variant_lookup(properties, "size", "(ii)", &width, &height) && width > 0 &&
          height > 0) {
        session.stream = node;
        session.size = {width, height};
      }
    }
    g_variant_iter_free(streams);
  }
  if (!session.stream && !session.eis)
    return fail(make_error("Start: the desktop gave no stream of the primary monitor"));
  bool closed_at_start = false;
  {
    // Under the same lock as the UI thread's marking: a close it heard of before this is seen
    // here, and one after it ends the recorded session.
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_at_start = setup_ && setup_->closed;
    setup_.reset();
    if (!closed_at_start)
      session_ = std::move(session);
  }
  if (!closed_at_start) {
    restore_.take_from(started->get());
    return {};
  }
  return fail(make_error("Start: the desktop closed the session as it started"));
}

bool PortalRemoteDesktop::session_live() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return session_ && !session_->ended;
}

void PortalRemoteDesktop::end_session() {
  std::optional<Peer> unused;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (session_ && !session_->used) {
      unused = session_->peer;
      session_.reset();
    } else if (session_) {
      session_->ended = true;
    }
  }
  if (unused)
    close(*unused);
}

Result<DisplaySize> PortalRemoteDesktop::stream_size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!session_ || !session_->stream)
    return make_error("no session");
  return session_->size;
}

Result<std::shared_ptr<EiInput>> PortalRemoteDesktop::input_eis() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!session_)
    return make_error("no session");
  if (session_->eis)
    session_->used = true;
  return session_->eis;
}

void PortalRemoteDesktop::close_ended_sessions() {
  std::vector<Peer> closing;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing = std::exchange(ended_, {});
    if (session_ && session_->ended) {
      closing.push_back(session_->peer);
      session_.reset();
    }
  }
  for (const Peer& peer : closing)
    close(peer);
}

void PortalRemoteDesktop::close(const Peer& peer) {
  Result<GDBusConnection*> bus = connection();
  if (!bus)
    return;
  // To the process that holds it: a portal that has gone is not started again to hear this.
  g_dbus_connection_call(*bus, peer.owner.c_str(), peer.handle.c_str(), kPortalSession, "Close",
                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                         nullptr);
}

void PortalRemoteDesktop::watch_closes(std::function<void(const std::string& reason)> closed) {
  Result<GDBusConnection*> bus = connection();
  if (!bus)
    return;  // no session can start either
  closed_by_desktop_ = std::move(closed);
  // Every session of this connection: the portal names each after the caller and the token.
  g_dbus_connection_signal_subscribe(*bus, nullptr, kPortalSession, "Closed", nullptr, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE,
                                     &PortalRemoteDesktop::on_session_closed, this, nullptr);
  // Only Closed would say nothing of a portal that ends or is replaced: its sessions are gone
  // with it, and input sent there goes nowhere.
  g_bus_watch_name_on_connection(*bus, kPortalService, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 &PortalRemoteDesktop::on_portal_appeared,
                                 &PortalRemoteDesktop::on_portal_vanished, this, nullptr);
}

void PortalRemoteDesktop::on_session_closed(GDBusConnection*, const char* sender, const char* path,
                                            const char*, const char*, GVariant*, gpointer self) {
  auto* portal = static_cast<PortalRemoteDesktop*>(self);
  {
    const std::lock_guard<std::mutex> lock(portal->mutex_);
    // Only the process holding a session can close it: any client may send a signal with its
    // path.
    if (portal->setup_ && portal->setup_->peer.handle == path &&
        portal->setup_->peer.owner == sender) {
      portal->setup_->closed = true;  // start_session sees it and fails
      return;
    }
    // One the program ended is already over.
    if (!portal->session_ || portal->session_->ended || portal->session_->peer.handle != path ||
        portal->session_->peer.owner != sender)
      return;
  }
  portal->withdrawn_by_desktop("the desktop closed its remote-desktop session");
}

void PortalRemoteDesktop::on_portal_appeared(GDBusConnection*, const char*, const char* owner,
                                             gpointer self) {
  static_cast<PortalRemoteDesktop*>(self)->portal_owner_is(owner);
}

void PortalRemoteDesktop::on_portal_vanished(GDBusConnection*, const char*, gpointer self) {
  static_cast<PortalRemoteDesktop*>(self)->portal_owner_is("");
}

void PortalRemoteDesktop::portal_owner_is(const std::string& owner) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (setup_ && setup_->peer.owner != owner)
      setup_->closed = true;
    if (!session_ || session_->ended || session_->peer.owner == owner)
      return;
  }
  withdrawn_by_desktop("the desktop portal went away");
}

void PortalRemoteDesktop::withdrawn_by_desktop(const std::string& reason,
                                               const std::string* handle) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!session_ || session_->ended || (handle != nullptr && session_->peer.handle != *handle))
      return;
    session_->ended = true;
  }
  if (closed_by_desktop_)
    closed_by_desktop_(reason);
}

void PortalRemoteDesktop::set_layout_symbols(std::unordered_set<std::uint32_t> symbols) {
  const std::lock_guard<std::mutex> lock(mutex_);
  layout_symbols_ = std::move(symbols);
}

bool PortalRemoteDesktop::layout_has(std::uint32_t keysym) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return layout_symbols_.contains(keysym);
}

}  // namespace tandemo_helper
