#include "backends/linux/portal_remote_desktop.h"

#include <atomic>
#include <utility>

#include "backends/linux/gvariant_ptr.h"
#include "backends/linux/portal_eis.h"
#include "base/handle.h"

namespace tandemo_helper {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// A portal call itself answers at once; the desktop's answer comes later as a signal.
constexpr int kCallTimeoutMs = 10'000;
constexpr int kProbeTimeoutMs = 5'000;
// An input event is answered within a millisecond; a portal that takes longer is stuck, and
// control must not hang on it.
constexpr int kEventTimeoutMs = 1'000;
constexpr std::uint32_t kKeyboardAndPointer = 1 | 2;
constexpr std::uint32_t kMonitorSource = 1;

Error call_error(const std::string& what, GError* raw) {
  GErrorPtr error(raw);
  return make_error(what + ": " + (error ? error->message : "no answer"));
}

// The unique name of the process that owns the portal's name now, or an error where none does.
Result<std::string> portal_owner(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
      kProbeTimeoutMs, nullptr, &error));
  if (!reply)
    return call_error("the desktop portal is not running", error);
  const char* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return std::string(owner);
}

// Waits on a worker for the portal's answers to the requests it makes. While it lives, its main
// context is the thread's default, so the answers are dispatched here and nowhere else.
class RequestWaiter {
 public:
  // `owner`: the portal process's unique name, the only sender whose answers count.
  RequestWaiter(GDBusConnection* bus, std::string owner,
                std::chrono::steady_clock::time_point deadline)
      : bus_(bus), owner_(std::move(owner)), context_(g_main_context_new()), deadline_(deadline) {
    g_main_context_push_thread_default(context_);
    // The portal names each request's object after the caller's unique name and its token.
    const char* unique = g_dbus_connection_get_unique_name(bus);
    for (const char* c = unique != nullptr ? unique : ""; *c != '\0'; ++c) {
      if (*c != ':')
        sender_ += *c == '.' ? '_' : *c;
    }
    // A portal that leaves the bus answers nothing more: no use waiting for it.
    gone_subscription_ = g_dbus_connection_signal_subscribe(
        bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kService, G_DBUS_SIGNAL_FLAGS_NONE,
        &RequestWaiter::on_owner_changed, this, nullptr);
  }
  ~RequestWaiter() {
    g_dbus_connection_signal_unsubscribe(bus_, gone_subscription_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  RequestWaiter(const RequestWaiter&) = delete;
  RequestWaiter& operator=(const RequestWaiter&) = delete;

  // A fresh token for one request or session, never used before by this process: the portal
  // names the objects after them, and a late signal for an earlier session must not pass for
  // one of a later session.
  static std::string token() {
    static std::atomic<unsigned> tokens{0};
    return "tandemo" + std::to_string(++tokens);
  }

  // Calls `method` (whose options carry `token` as handle_token) and waits for its answer: the
  // results on success, an error that says what the desktop did otherwise.
  Result<GVariantPtr> request(const char* interface, const char* method, GVariant* parameters,
                              const std::string& token) {
    const std::string path = std::string(kPath) + "/request/" + sender_ + "/" + token;
    Answer answer;
    // Subscribed before the call, so that an answer given at once is not missed. Any client on
    // the bus can send a signal naming this path; only the portal's own answer counts.
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus_, owner_.c_str(), kRequest, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &RequestWaiter::on_response, &answer, nullptr);
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus_, owner_.c_str(), kPath, interface, method, parameters, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
    if (!reply) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription);
      return call_error(method, error);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    GSource* timer = g_timeout_source_new(left.count() > 0 ? static_cast<guint>(left.count()) : 0);
    g_source_set_callback(timer, &RequestWaiter::on_deadline, &answer, nullptr);
    g_source_attach(timer, context_);
    while (!answer.results && !answer.late && !portal_gone_)
      g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    if (!answer.results && portal_gone_)
      return make_error(std::string(method) + ": the desktop portal went away");
    if (!answer.results) {
      // Withdrawn, so that a question the desktop still shows goes away.
      g_dbus_connection_call(bus_, owner_.c_str(), path.c_str(), kRequest, "Close", nullptr,
                             nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
      return make_error(std::string(method) + ": no answer from the desktop in time");
    }
    switch (answer.code) {
      case 0:
        return std::move(answer.results);
      case 1:
        return make_error(std::string(method) + ": declined on the desktop's own prompt");
      default:
        return make_error(std::string(method) + ": the desktop ended the request");
    }
  }

 private:
  struct Answer {
    std::uint32_t code = 2;
    GVariantPtr results;
    bool late = false;
  };

  static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    if (answer->results || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
      return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &answer->code, &results);
    answer->results = GVariantPtr(results);
  }
  static gboolean on_deadline(gpointer data) {
    static_cast<Answer*>(data)->late = true;
    return G_SOURCE_REMOVE;
  }
  static void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer self) {
    auto* waiter = static_cast<RequestWaiter*>(self);
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
      return;
    g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
    if (waiter->owner_ == before && waiter->owner_ != after)
      waiter->portal_gone_ = true;
  }

  GDBusConnection* bus_;
  std::string owner_;
  GMainContext* context_;
  std::chrono::steady_clock::time_point deadline_;
  std::string sender_;
  guint gone_subscription_ = 0;
  bool portal_gone_ = false;
};

GVariant* request_options(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(&options);
}

GVariant* no_options() {
  return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
}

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
    return call_error("session bus", error);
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
        *bus, kService, kPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kRemoteDesktop, "AvailableDeviceTypes"), G_VARIANT_TYPE("(v)"),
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
  RequestWaiter waiter(*bus, *owner, deadline);
  std::string token = waiter.token();
  GVariantBuilder create;
  g_variant_builder_init(&create, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&create, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&create, "{sv}", "session_handle_token",
                        g_variant_new_string(waiter.token().c_str()));
  Result<GVariantPtr> created =
      waiter.request(kRemoteDesktop, "CreateSession", g_variant_new("(a{sv})", &create), token);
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
          waiter.request(kRemoteDesktop, "SelectDevices",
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
            waiter.request(kScreenCast, "SelectSources",
                           g_variant_new("(oa{sv})", peer.handle.c_str(), &sources), token);
        !selected)
      return fail(selected.error());
  }

  token = waiter.token();
  Result<GVariantPtr> started =
      waiter.request(kRemoteDesktop, "Start",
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

Result<PortalRemoteDesktop::Peer> PortalRemoteDesktop::input_peer(
    std::optional<std::uint32_t>* stream) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!session_ || (stream != nullptr && !session_->stream))
    return make_error("no session");
  session_->used = true;
  if (stream != nullptr)
    *stream = session_->stream;
  return session_->peer;
}

Result<void> PortalRemoteDesktop::send(const Peer& peer, const char* method, GVariant* parameters) {
  GVariantPtr owned(g_variant_ref_sink(parameters));
  Result<GDBusConnection*> bus = connection();
  if (!bus)
    return bus.error();
  // The portal handles every call on a thread of its own, so two events sent back to back can
  // reach the desktop in either order: a key's release before its press leaves the key held.
  // Each event waits for the portal's answer, which it gives once it has passed the event on.
  // Sent to the process that granted the session: no other may take the user's input.
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      *bus, peer.owner.c_str(), kPath, kRemoteDesktop, method, owned.get(), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kEventTimeoutMs, nullptr, &raw));
  if (reply)
    return {};
  // A session the desktop started without letting this kind of input in ("Session is not
  // allowed to call NotifyPointer methods"): every later event would fail the same way.
  if (g_error_matches(raw, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) {
    g_dbus_error_strip_remote_error(raw);
    input_refused(peer, raw->message);
  }
  return call_error(method, raw);
}

void PortalRemoteDesktop::input_refused(const Peer& peer, const std::string& reason) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!session_ || session_->ended || session_->input_refused ||
        session_->peer.handle != peer.handle)
      return;
    session_->input_refused = true;
  }
  restore_.forget();
  struct Refusal {
    PortalRemoteDesktop* portal;
    std::string handle;
    std::string reason;
  };
  // The UI thread's main context hears of what the desktop withdraws; the portal object lives as
  // long as the program.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* refusal = static_cast<const Refusal*>(data);
        refusal->portal->withdrawn_by_desktop(refusal->reason, &refusal->handle);
        return G_SOURCE_REMOVE;
      },
      new Refusal{this, peer.handle, "the desktop's session refuses remote input: " + reason},
      [](gpointer data) { delete static_cast<Refusal*>(data); });
}

Result<void> PortalRemoteDesktop::pointer_to(std::int32_t x, std::int32_t y) {
  std::optional<std::uint32_t> stream;
  Result<Peer> peer = input_peer(&stream);
  if (!peer)
    return peer.error();
  return send(*peer, "NotifyPointerMotionAbsolute",
              g_variant_new("(o@a{sv}udd)", peer->handle.c_str(), no_options(), *stream,
                            static_cast<double>(x), static_cast<double>(y)));
}

Result<void> PortalRemoteDesktop::pointer_button(std::int32_t evdev_button, bool pressed) {
  Result<Peer> peer = input_peer();
  if (!peer)
    return peer.error();
  return send(*peer, "NotifyPointerButton",
              g_variant_new("(o@a{sv}iu)", peer->handle.c_str(), no_options(), evdev_button,
                            pressed ? 1u : 0u));
}

Result<void> PortalRemoteDesktop::pointer_wheel(std::uint32_t axis, std::int32_t steps) {
  Result<Peer> peer = input_peer();
  if (!peer)
    return peer.error();
  return send(*peer, "NotifyPointerAxisDiscrete",
              g_variant_new("(o@a{sv}ui)", peer->handle.c_str(), no_options(), axis, steps));
}

Result<void> PortalRemoteDesktop::key_code(std::int32_t evdev_code, bool pressed) {
  Result<Peer> peer = input_peer();
  if (!peer)
    return peer.error();
  return send(*peer, "NotifyKeyboardKeycode",
              g_variant_new("(o@a{sv}iu)", peer->handle.c_str(), no_options(), evdev_code,
                            pressed ? 1u : 0u));
}

Result<void> PortalRemoteDesktop::key_symbol(std::uint32_t keysym, bool pressed) {
  Result<Peer> peer = input_peer();
  if (!peer)
    return peer.error();
  return send(*peer, "NotifyKeyboardKeysym",
              g_variant_new("(o@a{sv}iu)", peer->handle.c_str(), no_options(),
                            static_cast<std::int32_t>(keysym), pressed ? 1u : 0u));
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
  g_dbus_connection_call(*bus, peer.owner.c_str(), peer.handle.c_str(), kSession, "Close", nullptr,
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void PortalRemoteDesktop::watch_closes(std::function<void(const std::string& reason)> closed) {
  Result<GDBusConnection*> bus = connection();
  if (!bus)
    return;  // no session can start either
  closed_by_desktop_ = std::move(closed);
  // Every session of this connection: the portal names each after the caller and the token.
  g_dbus_connection_signal_subscribe(*bus, nullptr, kSession, "Closed", nullptr, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE,
                                     &PortalRemoteDesktop::on_session_closed, this, nullptr);
  // Only Closed would say nothing of a portal that ends or is replaced: its sessions are gone
  // with it, and input sent there goes nowhere.
  g_bus_watch_name_on_connection(*bus, kService, G_BUS_NAME_WATCHER_FLAGS_NONE,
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
