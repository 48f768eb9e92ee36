#pragma once

// The consent and session commands: what the page and the helper's own consent and banner
// windows call to ask for control, report a session or a share, and stop everything.

#include <string>
#include <vector>

#include "bridge/command_table.h"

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

// Ends sharing and control (clears the sharing peer, then ends control), as a page load and
// quitting do. UI thread only.
class SessionEnder {
 public:
  virtual ~SessionEnder() = default;
  virtual void end_sharing() = 0;
};

// ask_permission, answer_ask.
const std::vector<FeatureCommand<ConsentCommands>>& consent_commands();
// session_started, session_ended, sharing_started, sharing_ended, stop_session.
const std::vector<FeatureCommand<SessionCommands>>& session_commands();

}  // namespace tandemo_helper
