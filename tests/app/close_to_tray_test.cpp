#include "desktop/close_to_tray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_state.h"
#include "fake_shell.h"
#include "test_files.h"

namespace tandemo_helper {
namespace {

namespace fs = std::filesystem;

class FolderPaths final : public AppPaths {
 public:
  explicit FolderPaths(std::optional<fs::path> folder) : folder_(std::move(folder)) {}
  std::optional<fs::path> config_dir() const override { return folder_; }
  std::optional<fs::path> log_dir() const override { return std::nullopt; }
  std::optional<fs::path> executable() const override { return std::nullopt; }

 private:
  std::optional<fs::path> folder_;
};

class CloseToTray : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() / "nested" / "app.tandemo.helper";  // created on first write
  }

  std::string marker_content() const {
    std::ifstream file(folder_ / "close-to-tray", std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
  }
  bool loads_as_on() const {
    AppState state(InputSender(), *Url::parse("https://tandemo.app"));
    load_close_to_tray(FolderPaths(folder_), state.close_to_tray);
    return state.close_to_tray.load();
  }

  test::TempDir root_;
  fs::path folder_;
};

TEST_F(CloseToTray, OnWritesExactlyOneAndOffRemovesTheFile) {
  AppState state(InputSender(), *Url::parse("https://tandemo.app"));
  FolderPaths paths(folder_);
  CloseToTrayPreference preference(state.close_to_tray, paths);
  EXPECT_FALSE(preference.get_close_to_tray());
  EXPECT_FALSE(loads_as_on());

  preference.set_close_to_tray(true);
  EXPECT_TRUE(preference.get_close_to_tray());
  EXPECT_EQ(marker_content(), "1");
  EXPECT_TRUE(loads_as_on());

  preference.set_close_to_tray(false);
  EXPECT_FALSE(preference.get_close_to_tray());
  EXPECT_FALSE(fs::exists(folder_ / "close-to-tray"));
  preference.set_close_to_tray(false);  // already gone: still fine
  EXPECT_FALSE(loads_as_on());
}

TEST_F(CloseToTray, OnlyExistenceCounts) {
  fs::create_directories(folder_);
  { std::ofstream(folder_ / "close-to-tray") << ""; }
  EXPECT_TRUE(loads_as_on());
  { std::ofstream(folder_ / "close-to-tray") << "0"; }
  EXPECT_TRUE(loads_as_on());
  fs::remove(folder_ / "close-to-tray");
  fs::create_directory(folder_ / "close-to-tray");
  EXPECT_TRUE(loads_as_on());
}

TEST_F(CloseToTray, WithoutAFolderTheFlagHoldsForThisRun) {
  // Run in an empty folder of our own, to see that nothing lands in the working folder instead.
  const fs::path previous_folder = fs::current_path();
  fs::current_path(root_.path());

  AppState state(InputSender(), *Url::parse("https://tandemo.app"));
  FolderPaths paths(std::nullopt);
  load_close_to_tray(paths, state.close_to_tray);
  EXPECT_FALSE(state.close_to_tray.load());
  CloseToTrayPreference preference(state.close_to_tray, paths);
  preference.set_close_to_tray(true);

  // Closing the main window now hides it instead of quitting, for as long as the run lasts.
  testing::FakeShell shell;
  shell.add("main");
  int quits = 0;
  const auto close_main = [&] {
    return handle_main_close_request(shell, state.close_to_tray.load(), true, [&] { ++quits; });
  };
  EXPECT_TRUE(close_main());
  EXPECT_TRUE(close_main());
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "main: hide"), 2);

  preference.set_close_to_tray(false);
  EXPECT_TRUE(close_main());
  EXPECT_EQ(quits, 1);

  EXPECT_TRUE(fs::is_empty(root_.path())) << "the preference was written somewhere";
  fs::current_path(previous_folder);
}

TEST_F(CloseToTray, AnUnwritableFolderStillChangesTheFlag) {
  fs::create_directories(folder_.parent_path());
  { std::ofstream(folder_) << "a file where the folder should be"; }
  AppState state(InputSender(), *Url::parse("https://tandemo.app"));
  FolderPaths paths(folder_);
  CloseToTrayPreference preference(state.close_to_tray, paths);
  preference.set_close_to_tray(true);
  EXPECT_TRUE(preference.get_close_to_tray());
  preference.set_close_to_tray(false);
  EXPECT_FALSE(preference.get_close_to_tray());
}

}  // namespace
}  // namespace tandemo_helper
