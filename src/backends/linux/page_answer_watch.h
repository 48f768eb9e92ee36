#pragma once

// Whether a web view's page still answers. A web process that hangs (stopped, or stuck in a
// loop) keeps its last picture on the screen, so a window looks whole while nothing on it works:
// its buttons take no click. The watch asks the page a trivial question now and then, and counts
// the page as hung when an answer is overdue or when WebKit itself finds the process
// unresponsive; it then says so, once, and ends the hung process (so that it cannot come back
// with stale state). `hung` must not destroy the watch. UI thread.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

namespace tandemo_helper {

class PageAnswerWatch {
 public:
  PageAnswerWatch(WebKitWebView* view, std::function<void()> hung);
  ~PageAnswerWatch();
  PageAnswerWatch(const PageAnswerWatch&) = delete;
  PageAnswerWatch& operator=(const PageAnswerWatch&) = delete;

 private:
  struct Questions;

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_responsive_changed(WebKitWebView*, GParamSpec*, gpointer self);
  static gboolean on_tick(gpointer self);
  void ask();
  void give_up();

  WebKitWebView* view_;
  std::function<void()> hung_;
  // Shared with the answers on their way: the watch may go before they come.
  std::shared_ptr<Questions> questions_;
  guint tick_ = 0;
  // The page has loaded once: its process runs, and answers are due sooner.
  bool loaded_ = false;
  bool told_ = false;
};

}  // namespace tandemo_helper
