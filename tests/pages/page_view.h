#pragma once

#include <webkit2/webkit2.h>

#include <string>

// One page of ui/ in its own window and WebKit view. `prelude` runs in the top frame before the
// page's own scripts, as the helper's initialization scripts do.
class PageView {
 public:
  PageView(const std::string& page, int width, int height, const std::string& prelude);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  bool loaded() const { return loaded_; }

  // Runs a script in the page and gives its completion value as JSON ("undefined" when it has
  // none, "error: ..." when the script threw).
  std::string eval(const std::string& script);

  // Presses and releases a key in the view as the keyboard would (through GTK's own event path,
  // so the page's default actions such as a focused button's activation happen too).
  void press_key(unsigned keyval);

  // Presses and releases the primary mouse button at (x, y) of the view, as the pointer would
  // (the page sees trusted events). The window is given the focus first.
  void click(double x, double y);
  // Gives the window the keyboard focus, as a click on it or the window manager would.
  void focus();

  // Lets the page run for a while (timers, layout).
  static void pump(int milliseconds);

 private:
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
};
