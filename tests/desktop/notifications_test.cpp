/*
 * Checks how a chat notification is cleaned, handed to the notifier and followed by a request for
 * attention on the main window. The notifier decides the outcome: its error is returned and ends
 * the matter before any attention is asked for. The focus of the main window then decides whether
 * attention is requested. RecordingNotifier keeps the texts it was given, and the log of FakeShell
 * shows what was done to the windows.
 */
#include "desktop/notifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_shell.h"

namespace tandemo_helper {
namespace {

using testing::FakeShell;

class RecordingNotifier final : public Notifier {
 public:
  Result<void> show(const std::string& title, const std::string& body) override {
    // Recorded before the error is returned, so a failed attempt is in the list too.
    shown.emplace_back(title, body);
    if (error)
      return make_error(*error);
    return {};
  }
  std::vector<std::pair<std::string, std::string>> shown;
  std::optional<std::string> error;
};

TEST(ChatNotifications, CleansBothTextsAndAsksForAttentionOnlyWithoutTheFocus) {
  struct Case {
    const char* what;
    bool main_window;
    // An unknown focus counts as not focused, so attention is requested then as well.
    std::optional<bool> focused;  // nullopt: the shell cannot tell
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"focused", true, true, {}},
      {"not focused", true, false, {"main: attention"}},
      {"focus unknown", true, std::nullopt, {"main: attention"}},
      {"no main window", false, false, {}},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    if (c.main_window)
      shell.add("main")->focused = c.focused;
    // Present and unfocused in each case, so a request sent to any window but "main" would show up
    // in the log.
    shell.add("banner")->focused = false;
    RecordingNotifier notifier;
    ChatNotifications notifications(notifier, shell);
    ASSERT_TRUE(notifications.show_notification(std::string(100, 't') + "\n",
                                                "line one\nline two" + std::string(250, 'b')))
        << c.what;
    ASSERT_EQ(notifier.shown.size(), 1u) << c.what;
    EXPECT_EQ(notifier.shown[0].first, std::string(80, 't')) << c.what;
    // The line break is dropped, leaving 16 characters of "line oneline two"; 184 of the 250
    // letters then fill the body up to 200.
    EXPECT_EQ(notifier.shown[0].second, "line oneline two" + std::string(184, 'b')) << c.what;
    EXPECT_EQ(shell.log, c.log) << c.what;
  }
}

TEST(ChatNotifications, AFacilityErrorIsTheFailureAndNoAttentionIsRequested) {
  FakeShell shell;
  shell.add("main")->focused = false;
  RecordingNotifier notifier;
  notifier.error = "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no server";
  ChatNotifications notifications(notifier, shell);
  Result<void> shown = notifications.show_notification("t", "b");
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().message, *notifier.error);
  // The main window is unfocused here, which would lead to a request had the notifier succeeded.
  EXPECT_TRUE(shell.log.empty());
}

TEST(ChatNotifications, AFailedAttentionRequestStillSucceeds) {
  FakeShell shell;
  auto main = shell.add("main");
  main->focused = false;
  main->fail = true;
  RecordingNotifier notifier;
  ChatNotifications notifications(notifier, shell);
  // Empty texts are no reason to skip the notification: it still reaches the notifier once.
  EXPECT_TRUE(notifications.show_notification("", ""));
  EXPECT_EQ(notifier.shown.size(), 1u);
}

}  // namespace
}  // namespace tandemo_helper
