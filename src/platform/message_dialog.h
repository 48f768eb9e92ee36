#pragma once

// Native message boxes with the program's own button texts. The box belongs to no window, and
// its answer arrives once, on the UI thread, through a completion callback.

#include <functional>
#include <string>

namespace tandemo_helper {

struct MessageDialogRequest {
  std::string title;
  std::string text;
  std::string affirmative_button;
  std::string negative_button;
};

class MessageDialogs {
 public:
  // true only when the affirmative button was chosen; closing the box any other way gives false.
  using Answer = std::function<void(bool affirmative)>;

  virtual ~MessageDialogs() = default;
  // UI thread only. When the box cannot be shown, `answer` is dropped without being called.
  virtual void show(const MessageDialogRequest& request, Answer answer) = 0;
};

}  // namespace tandemo_helper
