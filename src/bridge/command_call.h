#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/web_view.h"

namespace tandemo_helper {

// What the page's promise receives: resolve with `value`, or reject with it (a JSON string).
struct CommandReply {
  bool ok = true;
  nlohmann::json value;

  static CommandReply success(nlohmann::json v = nullptr) { return {true, std::move(v)}; }
  static CommandReply failure(std::string text) { return {false, std::move(text)}; }
};

// Called exactly once per call; safe to call from any thread.
using ReplyFn = std::function<void(CommandReply)>;

struct CommandCall {
  std::string name;
  nlohmann::json args;  // the argument object; null when the page passed none
  std::shared_ptr<CallingWebView> webview;
  ReplyFn reply;
};

}  // namespace tandemo_helper
