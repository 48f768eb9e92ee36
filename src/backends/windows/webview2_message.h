#pragma once

// WebView2's web messages as the page channel sees them (webview2_channel.h). The view raises its
// top document's messages itself; each frame raises its own on its frame object, and a frame the
// view is not listening to has its messages dropped without a word. The shell listens to every
// frame, however deep, so that each message meets the channel's one rule for senders, which
// admits the top document's alone.

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backends/windows/webview2_channel.h"

namespace tandemo_helper {

class WebView2Message final : public WebMessageSender {
 public:
  // Posts a text to the document that sent the message. Called on any thread.
  using Reply = std::function<void(std::string)>;

  WebView2Message(ICoreWebView2WebMessageReceivedEventArgs* args, bool top_frame, Reply reply);

  bool top_frame() const override { return top_frame_; }
  std::string source() const override { return source_; }
  std::optional<std::string> text() const override { return text_; }
  void post_reply(std::string text) override { reply_(std::move(text)); }

 private:
  bool top_frame_;
  std::string source_;
  std::optional<std::string> text_;
  Reply reply_;
};

// Where the messages go, each as its sender.
using MessageDelivery = std::function<void(std::shared_ptr<WebMessageSender>)>;
// Runs a step on the UI thread, where the web view lives.
using UiPoster = std::function<void(std::function<void()>)>;

// Delivers every message of `frame`, and of each frame it makes at any depth, as a sub-frame's
// message; their replies go back to the sending frame through `on_ui`.
void listen_to_frame_messages(ICoreWebView2Frame* frame, MessageDelivery deliver, UiPoster on_ui);

}  // namespace tandemo_helper
