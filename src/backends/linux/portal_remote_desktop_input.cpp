// The input calls of a portal session: each event is one call to the process that granted the
// session, answered before the next is sent.

#include "backends/linux/gvariant_ptr.h"
#include "backends/linux/portal_remote_desktop.h"
#include "backends/linux/portal_request.h"

namespace tandemo_helper {
namespace {

// An input event is answered within a millisecond; a portal that takes longer is stuck, and
// control must not hang on it.
constexpr int kEventTimeoutMs = 1'000;

}  // namespace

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
      *bus, peer.owner.c_str(), kPortalPath, kPortalRemoteDesktop, method, owned.get(), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kEventTimeoutMs, nullptr, &raw));
  if (reply)
    return {};
  // A session the desktop started without letting this kind of input in ("Session is not
  // allowed to call NotifyPointer methods"): every later event would fail the same way.
  if (g_error_matches(raw, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) {
    g_dbus_error_strip_remote_error(raw);
    input_refused(peer, raw->message);
  }
  return portal_call_error(method, raw);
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
              g_variant_new("(o@a{sv}udd)", peer->handle.c_str(), no_portal_options(), *stream,
                            static_cast<double>(x), static_cast<double>(y)));
}

Result<void> PortalRemoteDesktop::pointer_button(std::int32_t evdev_button, bool pressed) {
  Result<Peer> peer = input_peer();
  if (!peer)
    return peer.error();
  return send(*peer, "NotifyPointerButton",
              g_variant_new("(o@a{sv}iu)", peer->handle.c_str(), no_portal_options(), evdev_button,
                            pressed ? 1u : 0u));
}

Result<void> PortalRemoteDesktop::pointer_wheel(std::uint32_t axis, std::int32_t steps) {
  Result<Peer> peer = input_peer();
  if (!peer)
    return peer.error();
  return send(*peer, "NotifyPointerAxisDiscrete",
              g_variant_new("(o@a{sv}ui)", peer->handle.c_str(), no_portal_options(), axis, steps));
}

Result<void> PortalRemoteDesktop::key_code(std::int32_t evdev_code, bool pressed) {
  Result<Peer> peer = input_peer();
  if (!peer)
    return peer.error();
  return send(*peer, "NotifyKeyboardKeycode",
              g_variant_new("(o@a{sv}iu)", peer->handle.c_str(), no_portal_options(), evdev_code,
                            pressed ? 1u : 0u));
}

Result<void> PortalRemoteDesktop::key_symbol(std::uint32_t keysym, bool pressed) {
  Result<Peer> peer = input_peer();
  if (!peer)
    return peer.error();
  return send(*peer, "NotifyKeyboardKeysym",
              g_variant_new("(o@a{sv}iu)", peer->handle.c_str(), no_portal_options(),
                            static_cast<std::int32_t>(keysym), pressed ? 1u : 0u));
}

}  // namespace tandemo_helper
