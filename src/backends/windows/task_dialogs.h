#pragma once

#include <memory>

#include "platform/message_dialog.h"

namespace tandemo_helper {

class MessageWindow;

// Message boxes through TaskDialogIndirect with the program's own two buttons, the affirmative
// one the default. The dialog runs modal on a thread of its own, so the UI thread keeps running;
// the answer comes back to the UI thread through `ui`, the message window of that thread.
// The executable must carry a common-controls 6 manifest (common_controls.rc).
class TaskDialogs final : public MessageDialogs {
 public:
  explicit TaskDialogs(MessageWindow& ui) : ui_(ui) {}
  void show(const MessageDialogRequest& request, Answer answer) override;

 private:
  MessageWindow& ui_;
};

}  // namespace tandemo_helper
