#pragma once

// Remote input on a Wayland desktop through the desktop portal's remote-desktop interface
// (org.freedesktop.portal.RemoteDesktop on the session bus), the route GNOME and KDE offer a
// program that is not part of the compositor. The desktop grants a session of its own for each
// control session, which it may ask the user about first; a screen-cast stream of the primary
// monitor in the same session lets the pointer move to absolute positions on it.
//
// Threads: a worker starts a session (and waits for the desktop's answer on a main context of
// its own), the UI thread ends it, and the input thread sends the input and finally closes an
// ended session once it has released what it holds. The D-Bus connection keeps the order of the
// calls each thread makes.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "backends/linux/gobject_ptr.h"
#include "base/result.h"
#include "platform/synthesizer.h"

namespace tandemo_helper {

class PortalRemoteDesktop {
 public:
  PortalRemoteDesktop() = default;
  PortalRemoteDesktop(const PortalRemoteDesktop&) = delete;
  PortalRemoteDesktop& operator=(const PortalRemoteDesktop&) = delete;

  // Whether the session bus offers the portal with pointer and keyboard input. The first call
  // with `may_ask` asks the bus (waiting a few seconds at most) and the answer is kept; until
  // then, and without `may_ask`, the answer is nullopt.
  std::optional<bool> offered(bool may_ask);

  // Creates and starts one session, closing an earlier unused one, and waits up to `limit` for
  // the desktop's answers. Workers only. The error says why the desktop did not let input in.
  Result<void> start_session(std::chrono::milliseconds limit);
  // A started session that has not been ended: input reaches the desktop.
  bool session_live() const;
  // Ends the session for everyone but the input thread, which closes it once it has released
  // what it holds there.
  void end_session();

  // Input thread. Each sends one event and returns once the portal has taken it, so events
  // reach the desktop in call order; the error is "no session" when none is started.
  Result<DisplaySize> stream_size() const;
  Result<void> pointer_to(std::int32_t x, std::int32_t y);
  Result<void> pointer_button(std::int32_t evdev_button, bool pressed);
  // `axis` 0 vertical (positive steps scroll down), 1 horizontal (positive steps scroll right).
  Result<void> pointer_wheel(std::uint32_t axis, std::int32_t steps);
  Result<void> key_code(std::int32_t evdev_code, bool pressed);
  Result<void> key_symbol(std::uint32_t keysym, bool pressed);
  // Closes the sessions ended since the last call.
  void close_ended_sessions();

  // Listens, on the calling thread's main context (the UI thread's), for the desktop closing a
  // started session by itself, as when the user revokes it in the desktop's own controls: the
  // session ends then and `closed` is called there. Sessions the program ends are not reported.
  // Once, before any session starts.
  void watch_closes(std::function<void()> closed);

  // The key symbols the desktop's keyboard layout can type: kept by the UI thread, read by the
  // input thread, which sends no symbol the layout lacks (the portal would drop it silently).
  void set_layout_symbols(std::unordered_set<std::uint32_t> symbols);
  bool layout_has(std::uint32_t keysym) const;

 private:
  struct Session {
    std::string handle;
    std::optional<std::uint32_t> stream;  // the primary monitor's screen-cast stream
    DisplaySize size;
    bool ended = false;
  };
  Result<GDBusConnection*> connection();
  // The session the input thread sends to, ended or not.
  Result<std::string> input_handle() const;
  // One input call; `parameters` is floating and begins with the session handle.
  Result<void> send(const char* method, GVariant* parameters);
  void close(const std::string& handle);
  static void on_session_closed(GDBusConnection*, const char* sender, const char* path,
                                const char* interface, const char* signal, GVariant* parameters,
                                gpointer self);

  std::mutex probe_mutex_;  // one question to the bus at a time
  std::optional<bool> offered_;
  mutable std::mutex mutex_;
  GObjectPtr<GDBusConnection> connection_;
  std::optional<Session> session_;
  std::vector<std::string> ended_;  // closed by the input thread
  std::unordered_set<std::uint32_t> layout_symbols_;
  std::function<void()> closed_by_desktop_;  // UI thread
};

}  // namespace tandemo_helper
