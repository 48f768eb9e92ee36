#pragma once

// A private Xvfb for tests and benchmarks: started on a display number it picks itself
// (-displayfd), stopped when this object goes away. It does not reset when its last client
// leaves, so a connection opened right after another one closed always gets through, and what a
// test left on the server (atoms, keyboard mapping, RandR settings) stays until it is undone.

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace tandemo_helper {

class XvfbServer {
 public:
  static Result<std::unique_ptr<XvfbServer>> start(const std::string& screen = "1280x720x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", for XOpenDisplay.
  const std::string& display() const { return display_; }
  // Ends the server now (tests of a lost connection).
  void stop();

 private:
  XvfbServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_;
  std::string display_;
};

}  // namespace tandemo_helper
