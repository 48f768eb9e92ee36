#include "window_contract.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "session/window_roles.h"

namespace tandemo_helper {
namespace {

using std::chrono::milliseconds;

ShellUnderTest* under_test = nullptr;

// Generous: web views start engine processes, and the machine may be busy.
constexpr milliseconds kTimeout{20'000};

class WindowContract : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(under_test, nullptr) << "no shell to test";
    shell_ = under_test;
  }

  void TearDown() override {
    for (const std::string& label : labels_) {
      if (std::shared_ptr<Window> window = shell_->shell().window(label))
        (void)window->destroy();
    }
    // Let the display catch up before the next case looks for its windows.
    shell_->run_until([] { return false; }, milliseconds(50));
  }

  // A window of `role` with a title and label of its own, made hidden when `visible` is false.
  std::shared_ptr<Window> make(const std::string& name, WindowRole role, bool visible = true) {
    WindowOptions options = window_options_for(role);
    options.label = name;
    options.title = "contract " + name;
    options.content = {WindowContent::Kind::kAppPage, "/contract.html"};
    options.width = 320;
    options.height = 180;
    options.position = PhysicalPosition{60, 80};
    options.visible = visible;
    options.focused = false;
    Result<std::shared_ptr<Window>> made = shell_->shell().create_window(options);
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    labels_.push_back(name);
    return made ? *made : nullptr;
  }

  bool viewable(const std::string& name) {
    std::optional<SystemWindow> found = shell_->system_window("contract " + name);
    return found && found->viewable;
  }

  bool becomes_viewable(const std::string& name) {
    return shell_->run_until([&] { return viewable(name); }, kTimeout);
  }

  bool leaves_the_screen(const std::string& name) {
    return shell_->run_until([&] { return !viewable(name); }, kTimeout);
  }

  bool framed(Window& window) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    window.when_framed([done] { *done = true; });
    return shell_->run_until([&] { return done->load(); }, kTimeout);
  }

  ShellUnderTest* shell_ = nullptr;
  std::vector<std::string> labels_;
};

TEST_F(WindowContract, ShowAndHideReachTheDisplay) {
  std::shared_ptr<Window> window = make("shown", WindowRole::kNormal, /*visible=*/false);
  ASSERT_TRUE(window);
  EXPECT_FALSE(viewable("shown")) << "a window made hidden is on the screen";
  ASSERT_TRUE(window->show());
  EXPECT_TRUE(becomes_viewable("shown"));
  ASSERT_TRUE(window->hide());
  EXPECT_TRUE(leaves_the_screen("shown"));
  ASSERT_TRUE(window->show());
  EXPECT_TRUE(becomes_viewable("shown")) << "a hidden window does not come back";
}

TEST_F(WindowContract, DismissTakesTheWindowOffTheScreenAndFreesItsLabel) {
  for (WindowRole role : {WindowRole::kNormal, WindowRole::kIndicatorStrip,
                          WindowRole::kIndicatorBanner, WindowRole::kPrompt}) {
    SCOPED_TRACE(static_cast<int>(role));
    std::shared_ptr<Window> window = make("dismissed", role);
    ASSERT_TRUE(window);
    ASSERT_TRUE(becomes_viewable("dismissed"));
    ASSERT_TRUE(window->dismiss());
    // The label is free at once, whatever the window still holds.
    EXPECT_EQ(shell_->shell().window("dismissed"), nullptr);
    EXPECT_TRUE(leaves_the_screen("dismissed"));
    labels_.clear();
    std::shared_ptr<Window> again = make("dismissed", role);
    EXPECT_TRUE(again) << "the label of a dismissed window cannot be used again";
    ASSERT_TRUE(becomes_viewable("dismissed"));
    ASSERT_TRUE(again->destroy());
    EXPECT_TRUE(leaves_the_screen("dismissed"));
    labels_.clear();
  }
}

TEST_F(WindowContract, ALabelInUseIsRefused) {
  ASSERT_TRUE(make("taken", WindowRole::kNormal));
  WindowOptions options = window_options_for(WindowRole::kNormal);
  options.label = "taken";
  options.title = "contract taken twice";
  options.content = {WindowContent::Kind::kAppPage, "/contract.html"};
  EXPECT_FALSE(shell_->shell().create_window(options));
  EXPECT_FALSE(shell_->system_window("contract taken twice"));
}

TEST_F(WindowContract, OuterBoundsAreWhereTheDisplayPutsTheWindow) {
  std::shared_ptr<Window> strip = make("placed", WindowRole::kIndicatorStrip);
  ASSERT_TRUE(strip);
  ASSERT_TRUE(becomes_viewable("placed"));
  const PhysicalPosition where{130, 150};
  const PhysicalSize size{400, 24};
  ASSERT_TRUE(strip->set_outer_bounds(where, size));
  const auto placed = [&] {
    std::optional<SystemWindow> found = shell_->system_window("contract placed");
    return found && found->position == where && found->size == size;
  };
  EXPECT_TRUE(shell_->run_until(placed, kTimeout));
  Result<PhysicalSize> outer = strip->outer_size();
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, size) << "the window's own size disagrees with the display's";
}

TEST_F(WindowContract, StripsPassClicksThroughAndOtherWindowsDoNot) {
  std::shared_ptr<Window> strip = make("through", WindowRole::kIndicatorStrip);
  std::shared_ptr<Window> banner = make("banner", WindowRole::kIndicatorBanner);
  std::shared_ptr<Window> normal = make("normal", WindowRole::kNormal);
  ASSERT_TRUE(strip && banner && normal);
  for (Window* window : {strip.get(), banner.get(), normal.get()})
    ASSERT_TRUE(framed(*window));
  const struct {
    Window* window;
    bool passes;
  } cases[] = {{strip.get(), true}, {banner.get(), false}, {normal.get(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window->label());
    Result<bool> passes = c.window->passes_clicks_through();
    ASSERT_TRUE(passes) << passes.error().message;
    EXPECT_EQ(*passes, c.passes);
  }
}

TEST_F(WindowContract, WhenFramedRunsOnceTheFrameIsKnown) {
  // What runs then may place the window by its outer size (the main window is fitted and
  // centred that way before it is shown): by then that size is the one the display has.
  std::shared_ptr<Window> window = make("framed", WindowRole::kNormal);
  ASSERT_TRUE(window);
  auto runs = std::make_shared<std::atomic<int>>(0);
  auto agreed = std::make_shared<std::atomic<bool>>(false);
  window->when_framed([this, window, runs, agreed] {
    std::optional<SystemWindow> system = shell_->system_window("contract framed");
    Result<PhysicalSize> outer = window->outer_size();
    agreed->store(system && outer && system->size == *outer);
    ++*runs;
  });
  ASSERT_TRUE(shell_->run_until([&] { return runs->load() > 0; }, kTimeout));
  EXPECT_TRUE(agreed->load()) << "ran before the display had the window's frame";
  // Asked again once framed, it runs again without waiting for anything.
  EXPECT_TRUE(framed(*window));
  shell_->run_until([] { return false; }, milliseconds(200));
  EXPECT_EQ(runs->load(), 1) << "the first callback ran more than once";
}

TEST_F(WindowContract, AWindowDestroyedBeforeItIsFramedIsNoTrouble) {
  std::shared_ptr<Window> window = make("short-lived", WindowRole::kNormal);
  ASSERT_TRUE(window);
  window->when_framed([] {});
  ASSERT_TRUE(window->destroy());
  window.reset();
  // The shell goes on serving: a later window still comes up.
  std::shared_ptr<Window> next = make("after", WindowRole::kNormal);
  ASSERT_TRUE(next);
  EXPECT_TRUE(becomes_viewable("after"));
  EXPECT_FALSE(viewable("short-lived"));
}

TEST_F(WindowContract, AScriptEvaluatedRightAfterTheWindowIsMadeRunsInItsPageOnceLoaded) {
  // The program hands its own pages their state as soon as it has them, often before the page
  // has loaded (the banner's texts): such scripts run once the page has loaded, in the order
  // they were handed over, with the page's own functions there to call.
  std::shared_ptr<Window> window = make("scripted", WindowRole::kNormal);
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->eval("contractMark('first')"));
  ASSERT_TRUE(window->eval("contractMark('second')"));
  const auto marks_become = [&](const std::string& wanted) {
    return shell_->run_until([&] { return shell_->page_marks(*window) == wanted; }, kTimeout);
  };
  EXPECT_TRUE(marks_become("first second"))
      << "the page has: " << shell_->page_marks(*window).value_or("(no page)");
  // Once it has loaded, a script runs in it without waiting for anything else.
  ASSERT_TRUE(window->eval("contractMark('third')"));
  EXPECT_TRUE(marks_become("first second third"))
      << "the page has: " << shell_->page_marks(*window).value_or("(no page)");
}

}  // namespace

void set_shell_under_test(ShellUnderTest* shell) {
  under_test = shell;
}

}  // namespace tandemo_helper
