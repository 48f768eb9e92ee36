#pragma once

// Remote input on a Wayland desktop through the desktop portal's remote-desktop interface
// (org.freedesktop.portal.RemoteDesktop on the session bus), the route GNOME and KDE offer a
// program that is not part of the compositor. The desktop grants a session of its own for each
// control session, which it may ask the user about first; a screen-cast stream of the primary
// monitor in the same session lets the pointer move to absolute positions on it. Where the
// session's input goes through libei instead (see connect_input_through_eis), it needs no stream.
//
// A session belongs to the portal process that granted it, known by its unique name on the bus:
// only that process's answers and signals count for it, and its input goes to that process
// alone. When that process leaves the bus (or another takes the portal's name) the session is
// over, as if the desktop had closed it.
//
// Threads: a worker starts a session (and waits for the desktop's answer on a main context of
// its own), the UI thread ends it, and the input thread sends the input and finally closes an
// ended session once it has released what it holds. The D-Bus connection keeps the order of the
// calls each thread makes.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "backends/linux/gobject_ptr.h"
#include "backends/linux/portal_restore_token.h"
#include "base/result.h"
#include "platform/synthesizer.h"

namespace tandemo_helper {

class EiInput;  // backends/linux/input/ei_input.h, in builds with libei

class PortalRemoteDesktop {
 public:
  // `tokens`: where the desktop's restore token is kept between sessions and runs.
  explicit PortalRemoteDesktop(RestoreTokenFile tokens) : restore_(std::move(tokens)) {}
  PortalRemoteDesktop(const PortalRemoteDesktop&) = delete;
  PortalRemoteDesktop& operator=(const PortalRemoteDesktop&) = delete;

  // Whether the session bus offers the portal with pointer and keyboard input. With `may_ask`
  // the bus is asked now (waiting a few seconds at most: a portal may come and go while the
  // program runs); without it, the answer is the last one the bus gave, nullopt before any.
  std::optional<bool> offered(bool may_ask);

  // Where the program's input can go through libei: a session on a portal that offers it
  // (RemoteDesktop version 2) then asks for input devices only, with no screen cast (the
  // compositor's devices place the pointer on its own monitors), and its input goes through the
  // connection that `connect` makes of the portal's socket by the deadline. Before any session.
  using EisConnector = std::function<Result<std::shared_ptr<EiInput>>(
      int fd, std::chrono::steady_clock::time_point deadline)>;
  void connect_input_through_eis(EisConnector connect) { eis_connector_ = std::move(connect); }

  // Creates and starts one session, closing an earlier unused one, and waits up to `limit` for
  // the desktop's answers. A question the desktop asks the user opens over `parent_window` (the
  // portal's form of a window's name; empty: none). Workers only. The error says why the desktop
  // did not let input in.
  Result<void> start_session(std::chrono::milliseconds limit, const std::string& parent_window);
  // Whether the desktop's restore token is kept: the next session starts without its question.
  bool restore_token_kept() const { return restore_.kept(); }
  // A started session that has not been ended: input reaches the desktop.
  bool session_live() const;
  // Ends the session for everyone but the input thread, which closes it once it has released
  // what it holds there. A session no input went through yet holds nothing: it is closed at once.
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
  // The libei connection of the session the input thread sends to, ended or not (from here it
  // counts as used); null where that session's input goes over D-Bus; "no session" when none is
  // started.
  Result<std::shared_ptr<EiInput>> input_eis();
  // Closes the sessions ended since the last call.
  void close_ended_sessions();

  // Listens, on the calling thread's main context (the UI thread's), for the desktop closing a
  // started session by itself, as when the user revokes it in the desktop's own controls, and
  // for the portal that granted it leaving the bus: the session ends then and `closed` is told
  // why there. Sessions the program ends are not reported. Once, before any session starts.
  void watch_closes(std::function<void(const std::string& reason)> closed);

  // The key symbols the desktop's keyboard layout can type: kept by the UI thread, read by the
  // input thread, which sends no symbol the layout lacks (the portal would drop it silently).
  void set_layout_symbols(std::unordered_set<std::uint32_t> symbols);
  bool layout_has(std::uint32_t keysym) const;

 private:
  // A session by its object path and the unique name of the portal process that holds it.
  struct Peer {
    std::string handle;
    std::string owner;
  };
  struct Session {
    Peer peer;
    std::optional<std::uint32_t> stream;  // the primary monitor's screen-cast stream
    DisplaySize size;
    bool ended = false;
    bool used = false;             // input went through it: only the input thread may close it
    bool input_refused = false;    // the desktop refused its input; the UI thread hears of it
    std::shared_ptr<EiInput> eis;  // where its input goes through libei
  };
  // The session start_session is setting up, and whether the desktop closed it meanwhile.
  struct Setup {
    Peer peer;
    bool closed = false;
  };
  Result<GDBusConnection*> connection();
  // The session the input thread sends to, ended or not; it counts as used from here.
  Result<Peer> input_peer(std::optional<std::uint32_t>* stream = nullptr);
  // One input call; `parameters` is floating and begins with the session handle.
  Result<void> send(const Peer& peer, const char* method, GVariant* parameters);
  void close(const Peer& peer);
  // The session ends by the desktop's doing: reported on the UI thread unless already over (or,
  // with `handle`, unless another session has replaced it).
  void withdrawn_by_desktop(const std::string& reason, const std::string* handle = nullptr);
  // Input thread: the desktop refused an input call of a session it started (as GNOME does when
  // the user left its remote-interaction box unticked): the session is of no use, and its token
  // would only bring it back as it is.
  void input_refused(const Peer& peer, const std::string& reason);
  static void on_session_closed(GDBusConnection*, const char* sender, const char* path,
                                const char* interface, const char* signal, GVariant* parameters,
                                gpointer self);
  static void on_portal_appeared(GDBusConnection*, const char* name, const char* owner,
                                 gpointer self);
  static void on_portal_vanished(GDBusConnection*, const char* name, gpointer self);
  // The portal's name now belongs to `owner` (empty: to no one).
  void portal_owner_is(const std::string& owner);

  std::mutex probe_mutex_;  // one question to the bus at a time
  std::optional<bool> offered_;
  mutable std::mutex mutex_;
  GObjectPtr<GDBusConnection> connection_;
  std::optional<Setup> setup_;
  std::optional<Session> session_;
  std::vector<Peer> ended_;  // closed by the input thread
  std::unordered_set<std::uint32_t> layout_symbols_;
  PortalRestoreToken restore_;
  std::function<void(const std::string& reason)> closed_by_desktop_;  // UI thread
  EisConnector eis_connector_;
};

}  // namespace tandemo_helper
