#pragma once

// Which window and which page may call which command. This is the boundary between the remote
// web application and the local machine: a call that no rule admits never reaches the command
// handler.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/command_call.h"
#include "url/url.h"

namespace tandemo_helper {

// The window shell's own command behind drag regions; the shell handles it itself once admitted.
inline constexpr std::string_view kStartDraggingCommand = "start_dragging";

// The contexts a rule admits.
enum class RuleContext { kLocal, kProduction, kStaging, kLocalDevelopment };

// The windows a command may be called from, each with the page contexts it admits there.
struct WindowAccess {
  std::string window;
  std::vector<RuleContext> contexts;
};

struct AccessRule {
  std::string command;
  std::string window;
  std::vector<RuleContext> contexts;
};

// The remote origins the rules name, each matched as "origin followed by /*".
struct RemoteOrigins {
  std::string production;         // "https://<service host>"
  std::string staging;            // "https://<staging host>"
  std::string local_development;  // "http://127.0.0.1:3031"
};

class AccessRules {
 public:
  // Everything no rule names is refused from every window.
  AccessRules(const RemoteOrigins& origins, std::vector<AccessRule> rules);

  // Admits the call, or refuses it with "Command {name} not allowed by ACL".
  Result<void> check(std::string_view command, std::string_view window_label,
                     const CallingContext& context) const;

  const std::vector<AccessRule>& rules() const { return rules_; }
  const RemoteOrigins& origins() const { return origins_; }

 private:
  bool context_matches(RuleContext rule, const CallingContext& context, const Url* url) const;

  RemoteOrigins origins_;
  std::vector<AccessRule> rules_;
  OriginPattern production_;
  OriginPattern staging_;
  OriginPattern local_development_;
};

// The permission catalogue: "allow-<command>" and "deny-<command>" for each command, underscores
// turned into hyphens.
struct Permission {
  std::string identifier;
  std::string command;
  bool allow;
};
std::vector<Permission> permission_catalogue(const std::vector<std::string>& commands);

}  // namespace tandemo_helper
