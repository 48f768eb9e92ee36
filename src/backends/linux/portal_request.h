#pragma once

// The desktop portal's requests as a worker makes them: the portal's names, its owner, and the
// wait for the answers it gives later as signals.

#include <gio/gio.h>

#include <chrono>
#include <string>

#include "backends/linux/gvariant_ptr.h"
#include "base/result.h"

namespace tandemo_helper {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
inline constexpr const char* kPortalScreenCast = "org.freedesktop.portal.ScreenCast";
inline constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";
inline constexpr const char* kPortalSession = "org.freedesktop.portal.Session";

// `what` failed, for the reason in `raw` (taken), or with no answer.
Error portal_call_error(const std::string& what, GError* raw);

// The unique name of the process that owns the portal's name now, or an error where none does.
Result<std::string> portal_owner(GDBusConnection* bus);

// Waits on a worker for the portal's answers to the requests it makes. While it lives, its main
// context is the thread's default, so the answers are dispatched here and nowhere else.
class PortalRequestWaiter {
 public:
  // `owner`: the portal process's unique name, the only sender whose answers count.
  PortalRequestWaiter(GDBusConnection* bus, std::string owner,
                      std::chrono::steady_clock::time_point deadline);
  ~PortalRequestWaiter();
  PortalRequestWaiter(const PortalRequestWaiter&) = delete;
  PortalRequestWaiter& operator=(const PortalRequestWaiter&) = delete;

  // A fresh token for one request or session, never used before by this process: the portal
  // names the objects after them, and a late signal for an earlier session must not pass for
  // one of a later session.
  static std::string token();

  // Calls `method` (whose options carry `token` as handle_token) and waits for its answer: the
  // results on success, an error that says what the desktop did otherwise.
  Result<GVariantPtr> request(const char* interface, const char* method, GVariant* parameters,
                              const std::string& token);

 private:
  struct Answer {
    std::uint32_t code = 2;
    GVariantPtr results;
    bool late = false;
  };

  static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data);
  static gboolean on_deadline(gpointer data);
  static void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer self);

  GDBusConnection* bus_;
  std::string owner_;
  GMainContext* context_;
  std::chrono::steady_clock::time_point deadline_;
  std::string sender_;
  guint gone_subscription_ = 0;
  bool portal_gone_ = false;
};

// Options holding only `token` as the request's handle_token.
GVariant* request_options(const std::string& token);

// An empty options dictionary.
GVariant* no_portal_options();

}  // namespace tandemo_helper
