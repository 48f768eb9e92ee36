#pragma once

// In-memory stand-ins for the window shell: windows record what was asked of them in one shared
// event log, so tests can check the order of a procedure's steps.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/window_shell.h"

namespace tandemo_helper::testing {

class FakeWindow final : public Window {
 public:
  FakeWindow(std::string label, std::vector<std::string>& log)
      : label_(std::move(label)), log_(log) {}

  const std::string& label() const override { return label_; }
  Result<void> show() override { return note("show"); }
  Result<void> hide() override { return note("hide"); }
  Result<void> minimize() override { return note("minimize"); }
  Result<void> unminimize() override { return note("unminimize"); }
  Result<void> set_focus() override { return activate({}); }
  Result<void> activate(const Activation& activation) override {
    activations.push_back(activation);
    return note("focus");
  }
  Result<void> request_user_attention() override { return note("attention"); }
  Result<bool> has_focus() const override {
    if (!focused)
      return make_error("focus unknown");
    return *focused;
  }
  Result<void> load_url(std::string_view url) override { return note("load " + std::string(url)); }
  Result<void> destroy() override {
    destroyed = true;
    return note("destroy");
  }
  Result<void> dismiss() override {
    if (on_dismiss)
      on_dismiss();
    destroyed = true;
    return note("dismiss");
  }
  Result<void> eval(std::string_view script) override {
    evaluated.emplace_back(script);
    return note("eval " + std::string(script));
  }
  Result<PhysicalSize> outer_size() const override {
    if (!outer)
      return make_error("no size");
    return *outer;
  }
  Result<PhysicalSize> inner_size() const override {
    if (!inner)
      return make_error("no size");
    return *inner;
  }
  Result<void> set_inner_size(PhysicalSize size) override {
    resized_to = size;
    return note("resize");
  }
  Result<void> set_outer_position(PhysicalPosition position) override {
    moved_to = position;
    return note("move");
  }
  Result<void> set_outer_bounds(PhysicalPosition position, PhysicalSize size) override {
    bounds = std::pair(position, size);
    return note("place");
  }
  Result<bool> passes_clicks_through() const override { return clicks_through; }
  std::optional<Monitor> current_monitor() const override { return monitor; }
  std::optional<std::string> url() const override { return std::nullopt; }
  void when_framed(std::function<void()> then) override { then(); }
  void export_handle(std::function<void(std::string handle)> done) override {
    (void)note("export");
    done(handle);
  }

  std::optional<PhysicalSize> outer;
  std::optional<PhysicalSize> inner;
  std::optional<Monitor> monitor;
  std::optional<bool> focused;
  std::optional<PhysicalSize> resized_to;
  std::optional<PhysicalPosition> moved_to;
  std::optional<std::pair<PhysicalPosition, PhysicalSize>> bounds;
  std::vector<std::string> evaluated;
  // What each focus request carried (set_focus: an empty one).
  std::vector<Activation> activations;
  bool clicks_through = true;
  bool destroyed = false;
  std::string handle;  // what export_handle names the window
  // Runs as the window is dismissed, before it is gone.
  std::function<void()> on_dismiss;

 private:
  Result<void> note(const std::string& what) {
    log_.push_back(label_ + ": " + what);
    // Every operation "fails", as real ones may: callers must carry on regardless.
    return fail ? Result<void>(make_error("failed")) : Result<void>();
  }

 public:
  bool fail = false;

 private:
  std::string label_;
  std::vector<std::string>& log_;
};

class FakeShell final : public WindowShell {
 public:
  std::shared_ptr<FakeWindow> add(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label, log);
    windows[label] = window;
    return window;
  }

  std::shared_ptr<Window> window(std::string_view label) override {
    auto found = windows.find(std::string(label));
    if (found == windows.end() || found->second->destroyed)
      return nullptr;
    return found->second;
  }
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override {
    options_by_label[options.label] = options;
    if (fail_create.contains(options.label))
      return make_error("cannot build " + options.label);
    std::shared_ptr<FakeWindow> window = add(options.label);
    window->clicks_through = !swallow_clicks.contains(options.label);
    return std::shared_ptr<Window>(window);
  }
  std::optional<Monitor> primary_monitor() const override { return primary; }
  std::vector<Monitor> monitors() const override {
    if (!primary)
      return {};
    return {*primary};
  }
  // Safe from any thread (with record_posts off, which keeps other threads out of the log).
  bool post(std::function<void()> task) override {
    if (record_posts)
      log.push_back("post");
    if (!accept_posts)
      return false;
    std::lock_guard lock(posted_mutex);
    posted.push_back(std::move(task));
    return true;
  }
  bool post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    log.push_back("after " + std::to_string(delay.count()));
    if (!accept_posts)
      return false;
    timers.emplace(now + delay, std::move(task));
    return true;
  }
  void exit(int status) override {
    log.push_back("exit " + std::to_string(status));
    exit_status = status;
  }
  void hide_all_windows() override { log.push_back("hide all windows"); }

  // Runs the posted tasks (and those they post) as the UI thread would; when none is left, the
  // clock jumps to the next timer.
  void run_posted() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(posted_mutex);
        if (!posted.empty()) {
          task = std::move(posted.front());
          posted.erase(posted.begin());
        }
      }
      if (task) {
        task();
      } else if (!timers.empty()) {
        auto next = timers.begin();
        now = next->first;
        task = std::move(next->second);
        timers.erase(next);
        task();
      } else {
        return;
      }
    }
  }

  std::vector<std::string> log;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::vector<std::function<void()>> posted;
  std::chrono::milliseconds now{0};  // the event loop's clock, advanced by run_posted
  std::multimap<std::chrono::milliseconds, std::function<void()>> timers;
  std::optional<Monitor> primary;
  std::optional<int> exit_status;
  bool accept_posts = true;
  bool record_posts = true;
  // Every window built, by label, as it was asked for.
  std::map<std::string, WindowOptions> options_by_label;
  std::set<std::string> fail_create;     // labels whose windows cannot be built
  std::set<std::string> swallow_clicks;  // labels whose windows end up taking clicks
  std::mutex posted_mutex;
};

}  // namespace tandemo_helper::testing
