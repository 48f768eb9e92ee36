#include "backends/linux/page_answer_watch.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

namespace tandemo_helper {
namespace {

using Clock = std::chrono::steady_clock;

// How often the page is asked, and how long an answer may take: a page of the program's own
// answers in milliseconds, so only a process that does not run at all, or a machine stalled for
// seconds, is late. Until the page has first loaded, the web process may still be starting on a
// busy machine, which takes longer; a page that has not loaded by then shows no working button.
constexpr guint kAskEverySeconds = 1;
constexpr std::chrono::seconds kAnswerDue{5};
constexpr std::chrono::seconds kFirstAnswerDue{20};

}  // namespace

struct PageAnswerWatch::Questions {
  std::optional<Clock::time_point> waiting_since;  // the oldest unanswered question
};

PageAnswerWatch::PageAnswerWatch(WebKitWebView* view, std::function<void()> hung)
    : view_(view), hung_(std::move(hung)), questions_(std::make_shared<Questions>()) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   this);
  tick_ = g_timeout_add_seconds(kAskEverySeconds, on_tick, this);
}

PageAnswerWatch::~PageAnswerWatch() {
  g_signal_handlers_disconnect_by_data(view_, this);
  if (tick_ != 0)
    g_source_remove(tick_);
}

void PageAnswerWatch::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED)
    static_cast<PageAnswerWatch*>(data)->loaded_ = true;
}

void PageAnswerWatch::on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  if (!webkit_web_view_get_is_web_process_responsive(view))
    static_cast<PageAnswerWatch*>(data)->give_up();
}

gboolean PageAnswerWatch::on_tick(gpointer data) {
  auto* self = static_cast<PageAnswerWatch*>(data);
  const std::optional<Clock::time_point> since = self->questions_->waiting_since;
  if (since && Clock::now() - *since > (self->loaded_ ? kAnswerDue : kFirstAnswerDue)) {
    self->tick_ = 0;
    self->give_up();
    return G_SOURCE_REMOVE;
  }
  if (!since)
    self->ask();
  return G_SOURCE_CONTINUE;
}

void PageAnswerWatch::ask() {
  questions_->waiting_since = Clock::now();
  // Any answer will do, an error included: the process that gave it runs.
  auto* pending = new std::weak_ptr<Questions>(questions_);
  webkit_web_view_evaluate_javascript(
      view_, "0", -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<Questions>> asked(
            static_cast<std::weak_ptr<Questions>*>(data));
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (value != nullptr)
          g_object_unref(value);
        if (std::shared_ptr<Questions> questions = asked->lock())
          questions->waiting_since.reset();
      },
      pending);
}

void PageAnswerWatch::give_up() {
  if (told_)
    return;
  told_ = true;
  if (tick_ != 0) {
    g_source_remove(tick_);
    tick_ = 0;
  }
  // Told first, then ended: the hang is what the creator hears of, not the crash that ending
  // the process reports next. Ended, the process cannot wake later and act on what it was sent.
  std::fprintf(
      stderr, "tandemo-helper: the page of %s stopped answering; its web process is ended\n",
      webkit_web_view_get_uri(view_) != nullptr ? webkit_web_view_get_uri(view_) : "a window");
  hung_();
  webkit_web_view_terminate_web_process(view_);
}

}  // namespace tandemo_helper
