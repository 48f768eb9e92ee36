#pragma once

// Where the window shell sends the calls that page scripts make through its command channel. The
// shell says which window and which page a call came from; the router decides whether the call is
// admitted and runs it.

#include <string_view>

#include "base/result.h"
#include "platform/command_call.h"

namespace tandemo_helper {

class CommandRouter {
 public:
  virtual ~CommandRouter() = default;
  // Whether `command` may be called from the page in `window_label` in `context`; the error's
  // text is what the page's promise is rejected with.
  virtual Result<void> admit(std::string_view command, std::string_view window_label,
                             const CallingContext& context) const = 0;
  // Runs an admitted call. False when the name is not a command of the program (the shell then
  // replies "Command {name} not found"), and the call is left as it was; otherwise the call is
  // taken and is or will be answered through its reply.
  virtual bool dispatch(CommandCall&& call) = 0;
};

}  // namespace tandemo_helper
