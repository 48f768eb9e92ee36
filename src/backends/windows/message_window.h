#pragma once

// A window that exists only to receive messages on the thread that made it: hot keys, the
// notification area's callbacks, other processes' WM_COPYDATA, and tasks posted from any thread.
// Messages the handler leaves alone (nullopt) go to DefWindowProcW.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace tandemo_helper {

class MessageWindow {
 public:
  using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM, LPARAM)>;
  enum class Kind {
    kMessageOnly,  // HWND_MESSAGE: invisible to broadcasts and window enumeration
    kHidden,       // a never-shown top-level window, which may own menus and take the foreground
  };

  // `title` names the window so that other processes can find it (FindWindowExW).
  static Result<std::unique_ptr<MessageWindow>> create(Kind kind, const std::wstring& title,
                                                       Handler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND handle() const { return window_; }
  // Runs `task` on the window's thread, from its message loop. False when it cannot be posted.
  bool post(std::function<void()> task);

 private:
  explicit MessageWindow(Handler handler) : handler_(std::move(handler)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM, LPARAM);

  Handler handler_;
  HWND window_ = nullptr;
};

// The message loop of the calling thread, until WM_QUIT; returns the WM_QUIT code.
int run_message_loop();

}  // namespace tandemo_helper
