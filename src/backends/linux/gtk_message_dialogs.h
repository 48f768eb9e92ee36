#pragma once

// Message boxes as GtkMessageDialog: information kind, the two buttons of the request, no
// transient parent. Closing the box in any other way than its affirmative button answers false.

#include <gtk/gtk.h>

#include <functional>

#include "platform/message_dialog.h"

namespace tandemo_helper {

class GtkMessageDialogs final : public MessageDialogs {
 public:
  // Told about every box once it is on screen (the end-to-end tests read it back).
  using ShownObserver = std::function<void(GtkDialog* dialog)>;

  void show(const MessageDialogRequest& request, Answer answer) override;
  void set_shown_observer(ShownObserver observer) { observer_ = std::move(observer); }

 private:
  ShownObserver observer_;
};

}  // namespace tandemo_helper
