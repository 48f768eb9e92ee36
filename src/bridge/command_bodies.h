#pragma once

// The bodies of the page commands, each behind the interface of the area that owns it. The
// command handler extracts the arguments and applies the trust guards; a body only does its work.

#include <string>

#include "base/result.h"

namespace tandemo_helper {

class ConsentCommands {
 public:
  virtual ~ConsentCommands() = default;
  // Opens the consent prompt for `name` and waits (up to a minute) for the answer; runs on a
  // blocking worker. True when the local user allowed control.
  virtual bool ask_permission(const std::string& name) = 0;
  // The prompt's answer; runs on the UI thread.
  virtual void answer_ask(bool allow) = 0;
};

class SessionCommands {
 public:
  virtual ~SessionCommands() = default;
  virtual void session_started(const std::string& name) = 0;
  virtual void session_ended() = 0;
  virtual void sharing_started(const std::string& name) = 0;
  virtual void sharing_ended() = 0;
  // Posts the stop procedure to the UI thread.
  virtual void stop_session() = 0;
};

class SignInCommands {
 public:
  virtual ~SignInCommands() = default;
  virtual Result<void> google_sign_in() = 0;
};

class NotificationCommands {
 public:
  virtual ~NotificationCommands() = default;
  virtual Result<void> show_notification(const std::string& title, const std::string& body) = 0;
};

class CloseToTrayCommands {
 public:
  virtual ~CloseToTrayCommands() = default;
  virtual bool get_close_to_tray() = 0;
  // Stores the preference; failures to write the marker are swallowed.
  virtual void set_close_to_tray(bool on) = 0;
};

// The bodies the running program has. An absent body makes its command fail with
// "Command {name} is not available" instead of pretending to work.
struct CommandBodies {
  ConsentCommands* consent = nullptr;
  SessionCommands* session = nullptr;
  SignInCommands* sign_in = nullptr;
  NotificationCommands* notifications = nullptr;
  CloseToTrayCommands* close_to_tray = nullptr;
};

}  // namespace tandemo_helper
