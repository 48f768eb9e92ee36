#include "update/update_ready_prompt.h"

#include <memory>
#include <utility>

#include "base/one_shot.h"

namespace tandemo_helper {

MessageDialogRequest update_ready_dialog(const std::string& version,
                                         const std::string& current_version) {
  MessageDialogRequest request;
  request.title = "Update ready";
  request.text = "Tandemo " + version + " is downloaded and ready (you have " + current_version +
                 ").\n\nRestart now to finish? If you choose Later, it installs when you close "
                 "Tandemo.";
  request.affirmative_button = "Restart now";
  request.negative_button = "Later";
  return request;
}

bool DialogUpdatePrompt::ask_restart(const std::string& version) {
  auto [sender, receiver] = OneShot<bool>::make();
  // The sender lives as long as the dialog's callback: a box that is never shown, or destroyed
  // unanswered, drops it and so wakes the wait below with no answer.
  std::shared_ptr<OneShot<bool>::Sender> reply(std::move(sender));
  MessageDialogRequest request = update_ready_dialog(version, current_version_);
  const bool posted = post_([this, request = std::move(request), reply]() mutable {
    dialogs_.show(request, [reply](bool affirmative) { reply->send(affirmative); });
  });
  if (!posted)
    return false;
  reply.reset();
  return receiver.wait().value_or(false);
}

}  // namespace tandemo_helper
