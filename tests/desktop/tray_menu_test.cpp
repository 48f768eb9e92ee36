/*
 * Drives the tray menu from both sides with fakes, with no real tray involved. Creating the menu
 * hands the facility a description of the icon and a reference for events; the tests keep both and
 * then send clicks through that reference as a desktop would. What the menu does in response lands
 * in RecordingActions, and changes made through the returned handle land in the facility's list of
 * updates. The facility has to outlive the icon, which writes to that list.
 */
#include "desktop/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandemo_helper {
namespace {

class RecordingActions final : public TrayActions {
 public:
  void show_main_window(const Activation&) override { calls.push_back("show_main_window"); }
  void stop_all() override { calls.push_back("stop_all"); }
  void request_quit() override { calls.push_back("request_quit"); }
  // One list for all three actions, so a test compares their order as well as which ones ran.
  std::vector<std::string> calls;
};

class FakeIcon final : public TrayIcon {
 public:
  explicit FakeIcon(std::vector<std::string>& log, bool fail) : log_(log), fail_(fail) {}
  Result<void> set_item_enabled(std::string_view id, bool enabled) override {
    // Logged before the failure is returned, so a refused update can still be seen to have been
    // attempted.
    log_.push_back(std::string(id) + (enabled ? " on" : " off"));
    if (fail_)
      return make_error("menu update failed");
    return {};
  }

 private:
  // Refers to the facility's own list. The tests declare the facility before the menu, so it is
  // destroyed after it.
  std::vector<std::string>& log_;
  bool fail_;
};

class FakeFacility final : public TrayFacility {
 public:
  Result<std::unique_ptr<TrayIcon>> create_tray(const TrayIconOptions& o, TrayEvents& e) override {
    if (refuse)
      return make_error("cannot export the tray item");
    options = o;
    // Not owned: it points at the receiver the menu passed in and is valid only while that
    // receiver lives. It stays null when creation is refused.
    events = &e;
    // The icon copies fail_updates here, so a test has to set it before calling create; a later
    // change has no effect on an icon already made.
    return std::unique_ptr<TrayIcon>(std::make_unique<FakeIcon>(updates, fail_updates));
  }
  bool refuse = false;
  bool fail_updates = false;
  TrayIconOptions options;
  TrayEvents* events = nullptr;
  std::vector<std::string> updates;
};

TEST(TrayMenu, DescribesTheIconAndItsFourEntries) {
  RecordingActions actions;
  FakeFacility facility;
  TrayMenu menu(actions);
  ASSERT_TRUE(menu.create(facility));
  EXPECT_EQ(facility.options.id, "tray");
  EXPECT_EQ(facility.options.tooltip, "Tandemo");
  EXPECT_FALSE(facility.options.menu_on_left_click);
  using Kind = TrayMenuEntry::Kind;
  // The last column is the enabled state at creation. "stop" starts disabled, while the other two
  // items can be used at once.
  const std::vector<std::tuple<Kind, std::string, std::string, bool>> expected = {
      {Kind::kItem, "open", "Open Tandemo", true},
      {Kind::kItem, "stop", "Stop screen control", false},
      {Kind::kSeparator, "", "", true},
      {Kind::kItem, "quit", "Quit", true},
  };
  // Has to stop the test on a mismatch, as the loop below indexes both lists with the same
  // counter.
  ASSERT_EQ(facility.options.menu.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TrayMenuEntry& entry = facility.options.menu[i];
    EXPECT_EQ(entry.kind, std::get<0>(expected[i])) << i;
    EXPECT_EQ(entry.id, std::get<1>(expected[i])) << i;
    EXPECT_EQ(entry.text, std::get<2>(expected[i])) << i;
    // A separator cannot be clicked, so its enabled value is left unchecked and the one in the
    // table is a mere filler.
    if (entry.kind == Kind::kItem) {
      EXPECT_EQ(entry.enabled, std::get<3>(expected[i])) << i;
    }
  }
  // The menu is its own event receiver, which is why the other tests can reach it through
  // facility.events.
  EXPECT_EQ(facility.events, &menu);
}

TEST(TrayMenu, CreationFailureIsReturned) {
  RecordingActions actions;
  FakeFacility facility;
  facility.refuse = true;
  TrayMenu menu(actions);
  Result<std::shared_ptr<MenuItemHandle>> created = menu.create(facility);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "cannot export the tray item");
}

struct MenuCase {
  const char* what;
  std::vector<std::string> clicks;
  // With nullopt the handle is not touched and the item keeps the state it was created with,
  // disabled.
  std::optional<bool> stop_enabled;  // set through the handle first
  std::vector<std::string> expected;
};

TEST(TrayMenu, MenuEventsRunTheirActions) {
  // Quitting runs stop_all before request_quit, even while the "stop" item is disabled.
  // Identifiers must match exactly, so a capital or a trailing space is enough to be ignored. The
  // row of unknown identifiers enables "stop" first, so that "STOP" is shown to fail for its
  // spelling and not because the item is disabled.
  const MenuCase cases[] = {
      {"open", {"open"}, std::nullopt, {"show_main_window"}},
      {"quit while idle", {"quit"}, std::nullopt, {"stop_all", "request_quit"}},
      {"stop while disabled does nothing", {"stop"}, std::nullopt, {}},
      {"stop once enabled", {"stop"}, true, {"stop_all"}},
      {"stop after being disabled again", {"stop"}, false, {}},
      {"unknown identifiers are ignored", {"Open", "open ", "", "separator", "STOP"}, true, {}},
  };
  for (const MenuCase& c : cases) {
    RecordingActions actions;
    FakeFacility facility;
    TrayMenu menu(actions);
    Result<std::shared_ptr<MenuItemHandle>> stop = menu.create(facility);
    ASSERT_TRUE(stop) << c.what;
    if (c.stop_enabled)
      (*stop)->set_enabled(*c.stop_enabled);
    for (const std::string& id : c.clicks)
      facility.events->on_menu_event(id, {});
    EXPECT_EQ(actions.calls, c.expected) << c.what;
  }
}

TEST(TrayMenu, TheHandleUpdatesTheItemAndAFailedUpdateStillGuardsTheClick) {
  RecordingActions actions;
  FakeFacility facility;
  // Set ahead of create, so both updates below fail at the icon.
  facility.fail_updates = true;
  TrayMenu menu(actions);
  Result<std::shared_ptr<MenuItemHandle>> stop = menu.create(facility);
  ASSERT_TRUE(stop);
  (*stop)->set_enabled(true);
  (*stop)->set_enabled(false);
  // The failure of the first update does not keep the second from being tried.
  EXPECT_EQ(facility.updates, (std::vector<std::string>{"stop on", "stop off"}));
  // The icon may still display the item as enabled after a failed update, so a click on it can
  // arrive; the menu goes by the last state set through the handle, which is disabled.
  facility.events->on_menu_event("stop", {});
  EXPECT_TRUE(actions.calls.empty());
}

TEST(TrayMenu, OnlyAReleasedLeftClickShowsTheWindow) {
  using Kind = TrayIconEvent::Kind;
  // Each refused row differs from the accepted first one in a single field: the button state, the
  // button or the kind of event. That shows that all three are checked.
  const std::pair<TrayIconEvent, bool> cases[] = {
      {{Kind::kClick, TrayButton::kLeft, TrayButtonState::kUp, {}}, true},
      {{Kind::kClick, TrayButton::kLeft, TrayButtonState::kDown, {}}, false},
      {{Kind::kClick, TrayButton::kRight, TrayButtonState::kUp, {}}, false},
      {{Kind::kClick, TrayButton::kMiddle, TrayButtonState::kUp, {}}, false},
      {{Kind::kDoubleClick, TrayButton::kLeft, TrayButtonState::kUp, {}}, false},
      {{Kind::kEnter, TrayButton::kLeft, TrayButtonState::kUp, {}}, false},
      {{Kind::kMove, TrayButton::kLeft, TrayButtonState::kUp, {}}, false},
      {{Kind::kLeave, TrayButton::kLeft, TrayButtonState::kUp, {}}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    RecordingActions actions;
    FakeFacility facility;
    TrayMenu menu(actions);
    ASSERT_TRUE(menu.create(facility));
    facility.events->on_icon_event(cases[i].first);
    EXPECT_EQ(actions.calls.size(), cases[i].second ? 1u : 0u) << "case " << i;
  }
}

}  // namespace
}  // namespace tandemo_helper
