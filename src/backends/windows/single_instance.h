#pragma once

// One running instance per user. The first launch holds a named mutex and a message-only window
// named after the application; a later launch finds that window, hands it its command line and
// working directory in one WM_COPYDATA message, and ends. The running instance receives them on
// the thread that claimed the instance, from its message loop.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backends/windows/message_window.h"
#include "base/result.h"

namespace tandemo_helper {

class SingleInstance {
 public:
  using SecondLaunch =
      std::function<void(const std::vector<std::string>& command_line, const std::string& cwd)>;

  // What a launch found: the instance is this process's own (`instance` set), or another
  // process runs it and has taken `command_line` (`instance` empty; this launch should end with
  // status 0).
  struct Claim {
    std::unique_ptr<SingleInstance> instance;
  };

  // `name` identifies the program (the application identifier).
  static Result<Claim> claim(const std::string& name, const std::vector<std::string>& command_line,
                             const std::string& cwd, SecondLaunch on_second_launch);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Lets a new process become the instance while this one is still ending (a restart).
  void release();

 private:
  SingleInstance() = default;

  HANDLE mutex_ = nullptr;
  std::unique_ptr<MessageWindow> window_;
};

}  // namespace tandemo_helper
