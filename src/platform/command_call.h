#pragma once

// A call from a page script through the window shell's command channel, as the shell hands it
// to the program, and the reply that settles the page's promise.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "platform/web_view.h"
#include "url/url.h"

namespace tandemo_helper {

// Where the calling page came from: the program's embedded pages, or a remote URL.
struct CallingContext {
  enum class Kind { kLocal, kRemote };
  Kind kind = Kind::kLocal;
  std::string url;  // the page's current URL, for kRemote
  // `url` parsed when the context was made, which is when the page's address changed: the access
  // rules match every call against it. Unset for kLocal and for a URL that does not parse.
  std::optional<Url> parsed_url;

  static CallingContext local() { return {}; }
  static CallingContext remote(std::string current_url) {
    CallingContext context{Kind::kRemote, std::move(current_url), std::nullopt};
    if (Result<Url> parsed = Url::parse(context.url))
      context.parsed_url = std::move(*parsed);
    return context;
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
  // The calling window's view, one per window: kept alive by calls still under way.
  std::shared_ptr<const CallingWebView> webview;
  ReplyFn reply;
};

}  // namespace tandemo_helper
