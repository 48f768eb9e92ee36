#include "bridge/access_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/program_commands.h"

namespace tandemo_helper {
namespace {

const RemoteOrigins kOrigins{
    .production = "https://tandemo.app",
    .staging = "https://staging.tandemo.app",
    .local_development = "http://127.0.0.1:3031",
};

const std::vector<std::string> kPageCommands = {
    "ask_permission",  "get_close_to_tray", "google_sign_in",    "send_input",
    "session_ended",   "session_started",   "set_close_to_tray", "sharing_ended",
    "sharing_started", "show_notification",
};
const std::vector<std::string> kAllCommands = [] {
  auto all = kPageCommands;
  all.insert(all.end(), {"answer_ask", "stop_session", std::string(kStartDraggingCommand)});
  return all;
}();
const std::vector<std::string> kWindows = {
    "main", "ask", "banner", "border-top", "border-bottom", "border-left", "border-right"};

struct Context {
  std::string name;
  CallingContext context;
};

const std::vector<Context> kTrustedContexts = {
    {"local", CallingContext::local()},
    {"production", CallingContext::remote("https://tandemo.app/chat?room=1#x")},
    {"production explicit port", CallingContext::remote("https://tandemo.app:443/")},
    {"staging", CallingContext::remote("https://staging.tandemo.app/chat")},
    {"local development", CallingContext::remote("http://127.0.0.1:3031/chat")},
};

const std::vector<Context> kUntrustedContexts = {
    {"production over http", CallingContext::remote("http://tandemo.app/chat")},
    {"production other port", CallingContext::remote("https://tandemo.app:8443/chat")},
    {"subdomain", CallingContext::remote("https://evil.tandemo.app/chat")},
    {"suffix host", CallingContext::remote("https://tandemo.app.evil.example/chat")},
    {"user-info trick", CallingContext::remote("https://tandemo.app@evil.example/chat")},
    {"user-info on a trusted host",
     CallingContext::remote("https://evil@tandemo.app.evil.example/")},
    {"staging over http", CallingContext::remote("http://staging.tandemo.app/")},
    {"development port 3030", CallingContext::remote("http://127.0.0.1:3030/chat")},
    {"development over https", CallingContext::remote("https://127.0.0.1:3031/chat")},
    {"development as localhost", CallingContext::remote("http://localhost:3031/chat")},
    {"google sign-in host", CallingContext::remote("https://accounts.google.com/o/oauth2")},
    {"data url", CallingContext::remote("data:text/html,hi")},
    {"not a url", CallingContext::remote("not a url")},
    {"empty", CallingContext::remote("")},
};

// What the rules must admit: (command, window, local-only?).
struct Expected {
  std::string window;
  bool local_only;
};
Expected expected_for(const std::string& command) {
  if (command == "answer_ask")
    return {"ask", true};
  if (command == "stop_session")
    return {"banner", true};
  return {"main", false};
}

bool admitted(const AccessRules& rules, const std::string& command, const std::string& window,
              const CallingContext& context) {
  return rules.check(command, window, context).ok();
}

TEST(AccessRules, EveryCommandWindowAndTrustedContext) {
  AccessRules rules(kOrigins, command_access_rules());
  for (const auto& command : kAllCommands) {
    for (const auto& window : kWindows) {
      for (const auto& [name, context] : kTrustedContexts) {
        bool want;
        if (command == kStartDraggingCommand) {
          want = window == "ask" && name == "local";
        } else {
          Expected e = expected_for(command);
          want = window == e.window && (!e.local_only || name == "local");
        }
        EXPECT_EQ(admitted(rules, command, window, context), want)
            << command << " from " << window << " in " << name;
      }
    }
  }
}

TEST(AccessRules, OriginsThatMustNotMatchAreRefusedEverywhere) {
  AccessRules rules(kOrigins, command_access_rules());
  for (const auto& command : kAllCommands) {
    for (const auto& window : kWindows) {
      for (const auto& [name, context] : kUntrustedContexts) {
        EXPECT_FALSE(admitted(rules, command, window, context))
            << command << " from " << window << " in " << name;
      }
    }
  }
}

TEST(AccessRules, RefusalNamesTheCommandAsSent) {
  AccessRules rules(kOrigins, command_access_rules());
  auto refused = rules.check("stop_session", "main", CallingContext::local());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Command stop_session not allowed by ACL");

  auto shouted = rules.check("SEND_INPUT", "main", CallingContext::local());
  ASSERT_FALSE(shouted.ok());
  EXPECT_EQ(shouted.error().message, "Command SEND_INPUT not allowed by ACL");
}

TEST(AccessRules, ShellAndPluginCommandsAreRefused) {
  AccessRules rules(kOrigins, command_access_rules());
  for (const char* command : {"plugin:notification|notify", "notify", "open", "exit", "restart",
                              "eval", "", "send_input ", "window_close", "start_dragging"}) {
    EXPECT_FALSE(admitted(rules, command, "main", CallingContext::local())) << command;
    EXPECT_FALSE(admitted(rules, command, "border-top", CallingContext::local())) << command;
  }
}

TEST(AccessRules, TableNamesEveryCommandOnce) {
  std::set<std::string> commands;
  for (const AccessRule& rule : command_access_rules())
    commands.emplace(rule.command);
  EXPECT_EQ(commands, std::set<std::string>(kAllCommands.begin(), kAllCommands.end()));
}

TEST(PermissionCatalogue, AllowAndDenyForEachOfTheTwelveCommands) {
  auto catalogue = permission_catalogue(command_names());
  ASSERT_EQ(catalogue.size(), 24u);
  std::set<std::string> ids;
  for (const auto& p : catalogue)
    ids.insert(p.identifier);
  for (const char* id : {"allow-send-input", "deny-send-input", "allow-stop-session",
                         "deny-get-close-to-tray", "allow-answer-ask", "deny-show-notification"}) {
    EXPECT_TRUE(ids.contains(id)) << id;
  }
  EXPECT_EQ(ids.size(), 24u);
}

}  // namespace
}  // namespace tandemo_helper
