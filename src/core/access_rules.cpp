#include "core/access_rules.h"

#include <algorithm>

namespace tandemo_helper {
namespace {

using enum RuleContext;

const std::vector<RuleContext> kPageContexts = {kLocal, kProduction, kStaging, kLocalDevelopment};
const std::vector<RuleContext> kLocalOnly = {kLocal};

// Everything not listed here is refused from every window: the shell's other commands, every
// plug-in command, and any call from the edge indicator windows.
const std::vector<AccessRule>& rules() {
  static const std::vector<AccessRule> table = {
      {"answer_ask", "ask", kLocalOnly},
      {"ask_permission", "main", kPageContexts},
      {"get_close_to_tray", "main", kPageContexts},
      {"google_sign_in", "main", kPageContexts},
      {kStartDraggingCommand, "ask", kLocalOnly},
      {kStartDraggingCommand, "banner", kLocalOnly},
      {"send_input", "main", kPageContexts},
      {"session_ended", "main", kPageContexts},
      {"session_started", "main", kPageContexts},
      {"set_close_to_tray", "main", kPageContexts},
      {"sharing_ended", "main", kPageContexts},
      {"sharing_started", "main", kPageContexts},
      {"show_notification", "main", kPageContexts},
      {"stop_session", "banner", kLocalOnly},
  };
  return table;
}

// The program's own commands, for the permission catalogue.
constexpr std::string_view kCommands[] = {
    "answer_ask",    "ask_permission",  "get_close_to_tray", "google_sign_in",
    "send_input",    "session_ended",   "session_started",   "set_close_to_tray",
    "sharing_ended", "sharing_started", "show_notification", "stop_session",
};

}  // namespace

AccessRules::AccessRules(const RemoteOrigins& origins)
    : origins_(origins),
      production_(origins.production),
      staging_(origins.staging),
      local_development_(origins.local_development) {}

std::span<const AccessRule> AccessRules::table() {
  return rules();
}

bool AccessRules::context_matches(RuleContext rule, const CallingContext& context,
                                  const Url* url) const {
  if (rule == kLocal)
    return context.kind == CallingContext::Kind::kLocal;
  if (context.kind != CallingContext::Kind::kRemote || url == nullptr)
    return false;
  switch (rule) {
    case kProduction:
      return production_.matches(*url);
    case kStaging:
      return staging_.matches(*url);
    case kLocalDevelopment:
      return local_development_.matches(*url);
    case kLocal:
      break;
  }
  return false;
}

Result<void> AccessRules::check(std::string_view command, std::string_view window_label,
                                const CallingContext& context) const {
  std::optional<Url> url;
  if (context.kind == CallingContext::Kind::kRemote) {
    if (auto parsed = Url::parse(context.url))
      url = std::move(*parsed);
  }
  for (const AccessRule& rule : rules()) {
    if (rule.command != command || rule.window != window_label)
      continue;
    bool admitted = std::any_of(rule.contexts.begin(), rule.contexts.end(), [&](RuleContext c) {
      return context_matches(c, context, url ? &*url : nullptr);
    });
    if (admitted)
      return {};
  }
  return make_error("Command " + std::string(command) + " not allowed by ACL");
}

std::vector<Permission> permission_catalogue() {
  std::vector<Permission> catalogue;
  for (std::string_view command : kCommands) {
    std::string slug(command);
    std::replace(slug.begin(), slug.end(), '_', '-');
    catalogue.push_back({"allow-" + slug, std::string(command), true});
    catalogue.push_back({"deny-" + slug, std::string(command), false});
  }
  return catalogue;
}

}  // namespace tandemo_helper
