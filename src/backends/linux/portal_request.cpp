/*
 * Turns a portal request, whose answer arrives later as a signal, into one blocking call on a
 * worker thread. PortalRequestWaiter pushes a main context of its own and subscribes there to
 * changes of the portal's owner; request then runs that context until an answer, the deadline or
 * the owner's departure ends the wait. The callbacks run inside that loop on the same thread, so
 * the state they share with it needs no lock.
 */
#include "backends/linux/portal_request.h"

#include <atomic>
#include <utility>

#include "backends/linux/gobject_ptr.h"
#include "base/handle.h"

namespace tandemo_helper {
namespace {

// A portal call itself answers at once; the desktop's answer comes later as a signal.
constexpr int kCallTimeoutMs = 10'000;
constexpr int kProbeTimeoutMs = 5'000;

}  // namespace

Error portal_call_error(const std::string& what, GError* raw) {
  GErrorPtr error(raw);
  return make_error(what + ": " + (error ? error->message : "no answer"));
}

// Asking for the owner does not start the portal, and a name nobody owns comes back as a D-Bus
// error, not as an empty owner.
Result<std::string> portal_owner(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kPortalService), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
      kProbeTimeoutMs, nullptr, &error));
  if (!reply)
    return portal_call_error("the desktop portal is not running", error);
  const char* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return std::string(owner);
}

PortalRequestWaiter::PortalRequestWaiter(GDBusConnection* bus, std::string owner,
                                         std::chrono::steady_clock::time_point deadline)
    : bus_(bus), owner_(std::move(owner)), context_(g_main_context_new()), deadline_(deadline) {
  // GDBus delivers a signal to the context that was the thread's default when it was subscribed
  // to, so this comes before the subscriptions. The destructor pops the context and so must run on
  // the same thread.
  g_main_context_push_thread_default(context_);
  // The portal names each request's object after the caller's unique name and its token.
  const char* unique = g_dbus_connection_get_unique_name(bus);
  // The name :1.42 becomes 1_42.
  for (const char* c = unique != nullptr ? unique : ""; *c != '\0'; ++c) {
    if (*c != ':')
      sender_ += *c == '.' ? '_' : *c;
  }
  // A portal that leaves the bus answers nothing more: no use waiting for it.
  gone_subscription_ = g_dbus_connection_signal_subscribe(
      bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", kPortalService, G_DBUS_SIGNAL_FLAGS_NONE,
      &PortalRequestWaiter::on_owner_changed, this, nullptr);
}

PortalRequestWaiter::~PortalRequestWaiter() {
  g_dbus_connection_signal_unsubscribe(bus_, gone_subscription_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

std::string PortalRequestWaiter::token() {
  static std::atomic<unsigned> tokens{0};
  return "tandemo" + std::to_string(++tokens);
}

Result<GVariantPtr> PortalRequestWaiter::request(const char* interface, const char* method,
                                                 GVariant* parameters, const std::string& token) {
  // For sender 1_42 and token tandemo7 the path ends in /request/1_42/tandemo7. If the options in
  // parameters carried another token, the answer would come on a path not listened to and the wait
  // would run to the deadline.
  const std::string path = std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
  // The callbacks write into this local by address, so the subscription and the timer must be gone
  // before the function returns.
  Answer answer;
  // Subscribed before the call, so that an answer given at once is not missed. Any client on
  // the bus can send a signal naming this path; only the portal's own answer counts.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus_, owner_.c_str(), kPortalRequest, "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &PortalRequestWaiter::on_response, &answer, nullptr);
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus_, owner_.c_str(), kPortalPath, interface, method, parameters, G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
  if (!reply) {
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    return portal_call_error(method, error);
  }
  // The call may have used up the time: 5 ms overdue gives -5, which as a guint would mean a wait
  // of about 49 days, so it becomes 0 and the timer fires at once.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  GSource* timer = g_timeout_source_new(left.count() > 0 ? static_cast<guint>(left.count()) : 0);
  g_source_set_callback(timer, &PortalRequestWaiter::on_deadline, &answer, nullptr);
  g_source_attach(timer, context_);
  while (!answer.results && !answer.late && !portal_gone_)
    g_main_context_iteration(context_, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_dbus_connection_signal_unsubscribe(bus_, subscription);
  // An answer dispatched before the portal left still counts, so the results are tested first.
  if (!answer.results && portal_gone_)
    return make_error(std::string(method) + ": the desktop portal went away");
  if (!answer.results) {
    // Withdrawn, so that a question the desktop still shows goes away.
    g_dbus_connection_call(bus_, owner_.c_str(), path.c_str(), kPortalRequest, "Close", nullptr,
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

void PortalRequestWaiter::on_response(GDBusConnection*, const char*, const char*, const char*,
                                      const char*, GVariant* parameters, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  // The first well-formed answer stands; a malformed one is ignored and the wait goes on.
  if (answer->results || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
    return;
  GVariant* results = nullptr;
  // The @ form hands over a reference of its own, so the results outlive the signal's parameters.
  g_variant_get(parameters, "(u@a{sv})", &answer->code, &results);
  answer->results = GVariantPtr(results);
}

gboolean PortalRequestWaiter::on_deadline(gpointer data) {
  static_cast<Answer*>(data)->late = true;
  return G_SOURCE_REMOVE;
}

void PortalRequestWaiter::on_owner_changed(GDBusConnection*, const char*, const char*, const char*,
                                           const char*, GVariant* parameters, gpointer self) {
  auto* waiter = static_cast<PortalRequestWaiter*>(self);
  const char* name = nullptr;
  const char* before = nullptr;
  const char* after = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
    return;
  g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
  // From :1.42 to an empty name or to :1.90, the process at :1.42 has lost the portal's name; a
  // change from some other owner is ignored.
  if (waiter->owner_ == before && waiter->owner_ != after)
    waiter->portal_gone_ = true;
}

GVariant* request_options(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(&options);
}

// The element type is given because an empty array has no child to take it from. The result is
// floating, so the g_variant_new call it is put into takes it over.
GVariant* no_portal_options() {
  return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
}

}  // namespace tandemo_helper
