#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/web_view.h"

namespace tandemo_helper {

// The calling view as the command handler sees it, for any window shell whose windows live on
// one UI thread. Off that thread the current URL is asked of the UI thread, with a bound on the
// wait so that a stopped event loop cannot hang a worker. `Shell` offers on_ui_thread() and
// post(task) -> bool; `Window` offers url().
template <typename Shell, typename Window>
class UiThreadCallingView final : public CallingWebView {
 public:
  UiThreadCallingView(Shell& shell, std::weak_ptr<Window> window, std::string label)
      : shell_(shell), window_(std::move(window)), label_(std::move(label)) {}

  std::string window_label() const override { return label_; }

  std::optional<std::string> current_url() const override {
    if (shell_.on_ui_thread())
      return url_now(window_);
    struct Answer {
      std::mutex mutex;
      std::condition_variable ready;
      bool done = false;
      std::optional<std::string> url;
    };
    auto answer = std::make_shared<Answer>();
    const bool posted = shell_.post([answer, window = window_] {
      std::optional<std::string> url = url_now(window);
      std::lock_guard lock(answer->mutex);
      answer->url = std::move(url);
      answer->done = true;
      answer->ready.notify_all();
    });
    if (!posted)
      return std::nullopt;
    std::unique_lock lock(answer->mutex);
    if (!answer->ready.wait_for(lock, kAnswerLimit, [&] { return answer->done; }))
      return std::nullopt;
    return answer->url;
  }

 private:
  static constexpr std::chrono::seconds kAnswerLimit{5};

  static std::optional<std::string> url_now(const std::weak_ptr<Window>& weak) {
    std::shared_ptr<Window> window = weak.lock();
    return window ? window->url() : std::nullopt;
  }

  Shell& shell_;
  std::weak_ptr<Window> window_;
  std::string label_;
};

}  // namespace tandemo_helper
