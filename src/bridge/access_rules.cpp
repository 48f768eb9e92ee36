#include "bridge/access_rules.h"

#include <algorithm>
#include <utility>

namespace tandemo_helper {
namespace {

using enum RuleContext;

}  // namespace

AccessRules::AccessRules(const RemoteOrigins& origins, std::vector<AccessRule> rules)
    : origins_(origins),
      rules_(std::move(rules)),
      production_(origins.production),
      staging_(origins.staging),
      local_development_(origins.local_development) {}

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
  // Parsed once, when the page's address changed, not for every call.
  const Url* url = context.parsed_url ? &*context.parsed_url : nullptr;
  for (const AccessRule& rule : rules_) {
    if (rule.command != command || rule.window != window_label)
      continue;
    bool admitted = std::any_of(rule.contexts.begin(), rule.contexts.end(),
                                [&](RuleContext c) { return context_matches(c, context, url); });
    if (admitted)
      return {};
  }
  return make_error("Command " + std::string(command) + " not allowed by ACL");
}

std::vector<Permission> permission_catalogue(const std::vector<std::string>& commands) {
  std::vector<Permission> catalogue;
  for (const std::string& command : commands) {
    std::string slug(command);
    std::replace(slug.begin(), slug.end(), '_', '-');
    catalogue.push_back({"allow-" + slug, std::string(command), true});
    catalogue.push_back({"deny-" + slug, std::string(command), false});
  }
  return catalogue;
}

}  // namespace tandemo_helper
