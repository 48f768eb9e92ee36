#pragma once

// A call from a page script through the window shell's command channel, as the shell hands it
// to the program, and the reply that settles the page's promise.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/web_view.h"

namespace tandemo_helper {

// Where the calling page came from: the program's embedded pages, or a remote URL.
struct CallingContext {
  enum class Kind { kLocal, kRemote };
  Kind kind = Kind::kLocal;
  std::string url;  // the page's current URL, for kRemote

  static CallingContext local() { return {Kind::kLocal, {}}; }
  static CallingContext remote(std::string current_url) {
    return {Kind::kRemote, std::move(current_url)};
  }
};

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
