#pragma once

// The update-ready question: a native message box offering "Restart now" or "Later", asked from
// the update-checker thread and answered on the UI thread.

#include <functional>
#include <string>

#include "platform/message_dialog.h"

namespace tandemo_helper {

class UpdatePrompt {
 public:
  virtual ~UpdatePrompt() = default;
  // Blocks the calling thread (never the UI thread) until the user answers. true: restart now.
  virtual bool ask_restart(const std::string& version) = 0;
};

// The dialog for a downloaded release `version` of this program, which is `current_version`.
MessageDialogRequest update_ready_dialog(const std::string& version,
                                         const std::string& current_version);

class DialogUpdatePrompt final : public UpdatePrompt {
 public:
  // Runs a task on the UI thread later; false when it cannot be posted.
  using PostToUi = std::function<bool(std::function<void()>)>;

  DialogUpdatePrompt(PostToUi post, MessageDialogs& dialogs, std::string current_version)
      : post_(std::move(post)), dialogs_(dialogs), current_version_(std::move(current_version)) {}

  // A box that cannot be shown, or is closed without a choice, counts as "Later".
  bool ask_restart(const std::string& version) override;

 private:
  PostToUi post_;
  MessageDialogs& dialogs_;
  const std::string current_version_;
};

}  // namespace tandemo_helper
