// What the desktop gave with a user's action (a click's time, a launch's token) reaches the
// main window's focus request unchanged, whichever way the window is asked for; the program's
// own raises carry nothing, so the shell can tell them apart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_lifecycle.h"
#include "desktop/deep_links.h"
#include "desktop/tray_menu.h"
#include "fake_shell.h"

namespace tandemo_helper {
namespace {

using testing::FakeShell;

// The tray's and the second launch's way to the main window, as the program wires it.
class ShellActions final : public TrayActions {
 public:
  explicit ShellActions(FakeShell& shell) : shell_(shell) {}
  void show_main_window(const Activation& activation) override {
    tandemo_helper::show_main_window(shell_, activation);
  }
  void stop_all() override {}
  void request_quit() override {}

 private:
  FakeShell& shell_;
};

class Facility final : public TrayFacility {
 public:
  class Icon final : public TrayIcon {
   public:
    Result<void> set_item_enabled(std::string_view, bool) override { return {}; }
  };
  Result<std::unique_ptr<TrayIcon>> create_tray(const TrayIconOptions&,
                                                TrayEvents& tray_events) override {
    events = &tray_events;
    return std::unique_ptr<TrayIcon>(std::make_unique<Icon>());
  }
  TrayEvents* events = nullptr;
};

bool same(const Activation& a, const Activation& b) {
  return a.event_time == b.event_time && a.token == b.token;
}

TEST(ActivationHandover, EachWayToTheMainWindowCarriesItsActivation) {
  const Activation kinds[] = {{}, {4242, ""}, {0, "launcher-7_TIME99"}, {17, "kde-token-1"}};
  struct Way {
    const char* what;
    void (*ask)(TrayEvents& tray, DeepLinkDispatcher& links, const Activation& activation);
  };
  const Way ways[] = {
      {"Open in the tray menu",
       [](TrayEvents& tray, DeepLinkDispatcher&, const Activation& activation) {
         tray.on_menu_event("open", activation);
       }},
      {"a left click on the icon",
       [](TrayEvents& tray, DeepLinkDispatcher&, const Activation& activation) {
         TrayIconEvent click;
         click.activation = activation;
         tray.on_icon_event(click);
       }},
      {"a second launch",
       [](TrayEvents&, DeepLinkDispatcher& links, const Activation& activation) {
         links.on_second_launch({"/usr/bin/tandemo-helper"}, activation);
       }},
  };
  for (const Way& way : ways) {
    for (const Activation& activation : kinds) {
      FakeShell shell;
      std::shared_ptr<testing::FakeWindow> main = shell.add("main");
      ShellActions actions(shell);
      Facility facility;
      TrayMenu menu(actions);
      ASSERT_TRUE(menu.create(facility));
      DeepLinkDispatcher links({"tandemo"}, nullptr, [&actions](const Activation& given) {
        actions.show_main_window(given);
      });
      way.ask(*facility.events, links, activation);
      ASSERT_EQ(main->activations.size(), 1u) << way.what;
      EXPECT_TRUE(same(main->activations[0], activation))
          << way.what << ": time " << main->activations[0].event_time << ", token "
          << main->activations[0].token;
      EXPECT_EQ(shell.log.back(), "main: focus") << way.what;
    }
  }
}

TEST(ActivationHandover, ASignInLinkRaisesOnTheProgramsAccountThenWithTheLaunch) {
  FakeShell shell;
  std::shared_ptr<testing::FakeWindow> main = shell.add("main");
  std::vector<std::string> completed;
  DeepLinkDispatcher links(
      {"tandemo"},
      [&](std::string_view query) {
        completed.emplace_back(query);
        show_main_window(shell);  // as the sign-in's completion does
      },
      [&shell](const Activation& given) { show_main_window(shell, given); });
  links.on_second_launch({"/usr/bin/tandemo-helper", "tandemo://login?ticket=abc"},
                         {0, "launch-token"});
  EXPECT_EQ(completed, std::vector<std::string>{"ticket=abc"});
  ASSERT_EQ(main->activations.size(), 2u);
  EXPECT_TRUE(main->activations[0].empty());
  EXPECT_EQ(main->activations[1].token, "launch-token");
}

}  // namespace
}  // namespace tandemo_helper
