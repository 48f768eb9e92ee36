#include "page/calling_page.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace tandemo_helper {

namespace {

constexpr std::chrono::seconds kAnswerLimit{5};

}  // namespace

CallingPage::CallingPage(std::string window_label, UrlTest is_local_page, UrlTest is_service_url,
                         std::function<void()> begin_drag, UiThread ui)
    : label_(std::move(window_label)),
      is_local_page_(std::move(is_local_page)),
      is_service_url_(std::move(is_service_url)),
      begin_drag_(std::move(begin_drag)),
      ui_(std::move(ui)) {}

bool CallingPage::trusted() const {
  if (!ui_.post || !ui_.is_current || ui_.is_current())
    return trusted_.load(std::memory_order_acquire);
  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    bool trusted = false;
  };
  auto answer = std::make_shared<Answer>();
  const bool posted = ui_.post([answer, page = shared_from_this()] {
    std::lock_guard lock(answer->mutex);
    answer->trusted = page->trusted_.load(std::memory_order_acquire);
    answer->done = true;
    answer->ready.notify_all();
  });
  if (!posted)
    return false;
  std::unique_lock lock(answer->mutex);
  return answer->ready.wait_for(lock, kAnswerLimit, [&] { return answer->done; }) &&
         answer->trusted;
}

void CallingPage::page_shown(std::optional<std::string_view> url) {
  if (url && shown_url_ == *url)
    return;
  shown_url_ = url ? std::optional<std::string>(*url) : std::nullopt;
  const bool local = url && is_local_page_ && is_local_page_(*url);
  context_ =
      local ? CallingContext::local() : CallingContext::remote(std::string(url.value_or("")));
  trusted_.store(url && is_service_url_ && is_service_url_(*url), std::memory_order_release);
}

}  // namespace tandemo_helper
