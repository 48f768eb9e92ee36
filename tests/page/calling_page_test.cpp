#include "page/calling_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "page/page_policy.h"

namespace tandemo_helper {
namespace {

std::shared_ptr<CallingPage> main_window_page() {
  return std::make_shared<CallingPage>(
      "main", [](std::string_view url) { return url.starts_with("app://local/"); },
      [](std::string_view url) { return url.starts_with("https://chat.example/"); });
}

struct ShownCase {
  std::optional<std::string> url;
  CallingContext::Kind kind;
  bool parsed;
  bool trusted;
};

TEST(CallingPage, TheContextAndTheVerdictFollowTheShownPage) {
  using enum CallingContext::Kind;
  const std::vector<ShownCase> cases = {
      {"https://chat.example/chat", kRemote, true, true},
      {"https://accounts.example/sign-in", kRemote, true, false},
      {"app://local/ask.html", kLocal, false, false},
      {"not a url", kRemote, false, false},
      {std::nullopt, kRemote, false, false},  // nothing shown, or the window is gone
      {"https://chat.example/chat#room", kRemote, true, true},
  };
  std::shared_ptr<CallingPage> page = main_window_page();
  EXPECT_FALSE(page->trusted()) << "nothing shown yet";
  EXPECT_EQ(page->window_label(), "main");
  for (const ShownCase& c : cases) {
    page->page_shown(c.url);
    const std::string what = c.url.value_or("<none>");
    EXPECT_EQ(page->shown_url(), c.url) << what;
    EXPECT_EQ(page->context().kind, c.kind) << what;
    EXPECT_EQ(page->context().url, c.kind == kRemote ? c.url.value_or("") : "") << what;
    EXPECT_EQ(page->context().parsed_url.has_value(), c.parsed) << what;
    if (c.parsed) {
      EXPECT_EQ(page->context().parsed_url->href(), *c.url) << what;
    }
    EXPECT_EQ(page->trusted(), c.trusted) << what;
  }
}

TEST(CallingPage, WithoutAServiceRuleNoPageIsTrusted) {
  CallingPage page("ask", nullptr, nullptr);
  page.page_shown("https://chat.example/chat");
  EXPECT_FALSE(page.trusted());
  EXPECT_EQ(page.context().kind, CallingContext::Kind::kRemote);
}

// A UI thread in small: tasks queue up until the test runs them, in order.
class QueuedUiThread {
 public:
  UiThread ui() {
    return {[this] { return std::this_thread::get_id() == owner_; },
            [this](std::function<void()> task) {
              if (refuse)
                return false;
              std::lock_guard lock(mutex_);
              tasks_.push_back(std::move(task));
              queued_.notify_all();
              return true;
            }};
  }
  void post(std::function<void()> task) { (void)ui().post(std::move(task)); }
  // Waits (a few seconds at most) until `count` tasks wait, then runs those there are, in order
  // (UI thread).
  void run(std::size_t count) {
    std::vector<std::function<void()>> tasks;
    {
      std::unique_lock lock(mutex_);
      queued_.wait_for(lock, std::chrono::seconds(10), [&] { return tasks_.size() >= count; });
      tasks.swap(tasks_);
    }
    for (std::function<void()>& task : tasks)
      task();
  }

  bool refuse = false;

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable queued_;
  std::vector<std::function<void()>> tasks_;
};

TEST(CallingPage, OffTheUiThreadTheVerdictComesAfterWhatTheUiThreadWasGivenBefore) {
  QueuedUiThread ui_thread;
  auto page = std::make_shared<CallingPage>(
      "main", nullptr,
      [](std::string_view url) { return url.starts_with("https://chat.example/"); }, nullptr,
      ui_thread.ui());
  page->page_shown("https://chat.example/chat");
  EXPECT_TRUE(page->trusted()) << "on the UI thread: read at once";

  // Work the UI thread already has, as a page load posts its end of sharing, goes first: here it
  // leaves the service's page before the worker's question is answered.
  ui_thread.post([&] { page->page_shown("https://accounts.example/sign-in"); });
  std::optional<bool> seen;
  std::thread worker([&] { seen = page->trusted(); });
  ui_thread.run(2);
  worker.join();
  EXPECT_EQ(seen, false);

  // A UI thread that takes no more tasks trusts nothing.
  page->page_shown("https://chat.example/chat");
  ui_thread.refuse = true;
  std::thread refused([&] { seen = page->trusted(); });
  refused.join();
  EXPECT_EQ(seen, false);
}

// The policy tells the window's calling view every address the shown page takes, and only those:
// a load under way, or a refused document, leaves the page that can call as it was.
TEST(PagePolicy, TheCallingPageFollowsTheShownPage) {
  PageRules rules;
  rules.navigation_filter = [](std::string_view url) {
    return url.starts_with("https://chat.example/") || url.starts_with("https://accounts.example/");
  };
  PagePolicy policy(rules, "https://chat.example/chat");
  std::shared_ptr<CallingPage> page = main_window_page();
  policy.set_calling_page(page);
  EXPECT_EQ(page->shown_url(), std::nullopt);

  policy.load_started();
  EXPECT_EQ(policy.load_committed("https://chat.example/chat"), std::nullopt);
  EXPECT_EQ(page->shown_url(), "https://chat.example/chat");
  EXPECT_TRUE(page->trusted());

  policy.load_finished();
  policy.address_changed("https://chat.example/chat#room");
  EXPECT_EQ(page->shown_url(), "https://chat.example/chat#room");

  policy.load_started();
  policy.address_changed("https://accounts.example/sign-in");
  EXPECT_EQ(page->shown_url(), "https://chat.example/chat#room") << "a load under way";
  EXPECT_EQ(policy.load_committed("about:blank"), "https://chat.example/chat#room");
  EXPECT_EQ(page->shown_url(), "https://chat.example/chat#room") << "a refused document";
  EXPECT_TRUE(page->trusted());

  policy.load_started();
  EXPECT_EQ(policy.load_committed("https://accounts.example/sign-in"), std::nullopt);
  EXPECT_EQ(page->shown_url(), "https://accounts.example/sign-in");
  EXPECT_FALSE(page->trusted());

  // A view attached later starts from the page shown now.
  std::shared_ptr<CallingPage> later = main_window_page();
  policy.set_calling_page(later);
  EXPECT_EQ(later->shown_url(), "https://accounts.example/sign-in");

  policy.load_started();
  EXPECT_EQ(policy.load_committed("https://chat.example/chat"), std::nullopt);
  EXPECT_TRUE(later->trusted());
  policy.window_gone();
  EXPECT_FALSE(later->trusted()) << "calls still under way find the window gone";
  EXPECT_EQ(later->shown_url(), std::nullopt);
}

}  // namespace
}  // namespace tandemo_helper
