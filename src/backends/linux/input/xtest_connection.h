#pragma once

// The synthesiser's connection to an X server with the XTest extension, opened lazily on the
// thread that uses it. Without a reachable display a new connection is attempted at most once a
// second. Its protocol errors and its loss do not end the process (x_connection_errors.h): a
// lost connection stays unusable until it is dropped, and the next attempt opens another.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "backends/linux/input/x_keymap.h"
#include "base/result.h"

struct _XDisplay;

namespace tandemo_helper {

// A rectangle of the X screen, in pixels.
struct ScreenArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class XTestConnection {
 public:
  // `display_name` as XOpenDisplay takes it; empty means $DISPLAY.
  explicit XTestConnection(std::string display_name);
  // Closes the connection (one that was lost is left behind).
  ~XTestConnection();
  XTestConnection(const XTestConnection&) = delete;
  XTestConnection& operator=(const XTestConnection&) = delete;

  // The connection; null until one is opened.
  _XDisplay* display() const { return display_; }
  // Whether the server went away: nothing sent on the connection reaches it any more.
  bool lost() const { return lost_; }
  // Opens a connection where there is none, unless the last attempt was less than a second ago.
  Result<_XDisplay*> open();
  // Leaves a lost connection behind: it cannot be closed safely.
  void drop();

  // What the server has reported changing since the last call.
  struct ServerChanges {
    bool keyboard = false;  // the keyboard mapping
    bool screens = false;   // a screen, output or CRTC (where the server offers RandR 1.3)
  };
  // `read_connection`: also what has arrived on the socket but is not queued yet.
  ServerChanges read_changes(bool read_connection);
  // The primary output's area, or the whole screen where there is none (or no RandR).
  ScreenArea read_primary_area();
  Result<XKeymap> read_keymap();

 private:
  // Whether the connection's socket has anything to read (an error or hang-up counts too).
  bool socket_has_input() const;
  static void on_lost(_XDisplay* display, void* self);

  std::string display_name_;
  _XDisplay* display_ = nullptr;
  bool lost_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_attempt_;
  bool has_randr_ = false;
  int randr_event_base_ = 0;
};

}  // namespace tandemo_helper
