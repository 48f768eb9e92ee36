#pragma once

// One window's page as the program's commands see it. The window makes it once and the page's
// policy tells it each address the shown page takes (UI thread): the caller's context for the
// access rules, with its URL parsed, and the trust verdict are worked out then, not for every
// call.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command_call.h"
#include "platform/web_view.h"

namespace tandemo_helper {

// How a window shell runs work on its UI thread.
struct UiThread {
  std::function<bool()> is_current;
  // Runs the task on the UI thread later; false when it cannot be posted.
  std::function<bool(std::function<void()>)> post;
};

// The UI thread of a window shell that can tell whether it runs on it.
template <typename Shell>
UiThread ui_thread_of(Shell& shell) {
  return UiThread{[&shell] { return shell.on_ui_thread(); },
                  [&shell](std::function<void()> task) { return shell.post(std::move(task)); }};
}

class CallingPage final : public CallingWebView, public std::enable_shared_from_this<CallingPage> {
 public:
  using UrlTest = std::function<bool(std::string_view url)>;

  // `is_local_page`: whether a URL is one of the program's own embedded pages, whose calls come
  // from the local context. `is_service_url`: whether a URL is on the service's origin (unset:
  // none is). `begin_drag` starts moving the window with the pointer, for the shell's own drag
  // command. Off `ui`, the verdict is answered from the UI thread (see trusted()); without it,
  // wherever it is asked.
  CallingPage(std::string window_label, UrlTest is_local_page, UrlTest is_service_url,
              std::function<void()> begin_drag = {}, UiThread ui = {});

  const std::string& window_label() const override { return label_; }
  // On the UI thread the verdict is read at once (remote input, every message). Off it (the
  // commands that run on workers) the UI thread answers, with a bound on the wait so that a
  // stopped event loop cannot hang a worker: the body then runs after whatever the UI thread had
  // been given before it, above all the end of sharing that a page load posts, as it would have
  // had it run there.
  bool trusted() const override;

  // UI thread. The window shows the page at `url` now; nullopt: it shows none (not yet, or no
  // longer: the window is gone).
  void page_shown(std::optional<std::string_view> url);
  // UI thread. Where the shown page came from now, not when a call was sent.
  const CallingContext& context() const { return context_; }
  // UI thread. The address of the page shown now, as page_shown() was last told it.
  const std::optional<std::string>& shown_url() const { return shown_url_; }
  // UI thread.
  void begin_drag() const {
    if (begin_drag_)
      begin_drag_();
  }

 private:
  const std::string label_;
  const UrlTest is_local_page_;
  const UrlTest is_service_url_;
  const std::function<void()> begin_drag_;
  const UiThread ui_;
  std::optional<std::string> shown_url_;
  CallingContext context_ = CallingContext::remote({});
  std::atomic<bool> trusted_{false};
};

}  // namespace tandemo_helper
