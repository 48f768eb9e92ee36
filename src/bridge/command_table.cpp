#include "bridge/command_table.h"

#include <string>

#include "platform/window_shell.h"

namespace tandemo_helper {

std::vector<WindowAccess> from_main_window() {
  using enum RuleContext;
  return {{kMainWindowLabel, {kLocal, kProduction, kStaging, kLocalDevelopment}}};
}

std::vector<WindowAccess> from_local_page(std::string_view window) {
  return {{std::string(window), {RuleContext::kLocal}}};
}

std::vector<AccessRule> access_rules_of(const std::vector<CommandDescription>& commands,
                                        const std::vector<AccessRule>& shell_rules) {
  std::vector<AccessRule> rules = shell_rules;
  for (const CommandDescription& command : commands) {
    for (const WindowAccess& access : command.access)
      rules.push_back({std::string(command.name), access.window, access.contexts});
  }
  return rules;
}

}  // namespace tandemo_helper
