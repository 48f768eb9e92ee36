#include "update/update_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "update_fixtures.h"

namespace tandemo_helper {
namespace {

class FixedPaths : public AppPaths {
 public:
  explicit FixedPaths(std::optional<std::filesystem::path> logs) : logs_(std::move(logs)) {}
  std::optional<std::filesystem::path> config_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> log_dir() const override { return logs_; }
  std::optional<std::filesystem::path> executable() const override { return std::nullopt; }

 private:
  std::optional<std::filesystem::path> logs_;
};

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(UpdateLog, CreatesFoldersAndAppendsOneLinePerEvent) {
  test::TempDir dir;
  const auto logs = dir / "data/app.tandemo.helper/logs";
  FixedPaths paths(logs);

  const long long before = now_seconds();
  log_update(paths, "up to date");
  log_update(paths, "check failed: Zeitüberschreitung – ошибка");
  const long long after = now_seconds();

  const std::string content = test::read_file(logs / "updater.log");
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(content.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 2u) << content;
  EXPECT_EQ(content.back(), '\n');
  EXPECT_EQ(content.find('\r'), std::string::npos);
  const std::string messages[] = {"up to date", "check failed: Zeitüberschreitung – ошибка"};
  for (size_t i = 0; i < 2; ++i) {
    const size_t space = lines[i].find(' ');
    ASSERT_NE(space, std::string::npos);
    const long long seconds = std::stoll(lines[i].substr(0, space));
    EXPECT_EQ(lines[i].substr(0, space), std::to_string(seconds)) << "no padding or sign";
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(lines[i].substr(space + 1), messages[i]);
  }

  // A deleted log is created again with just the next line.
  std::filesystem::remove(logs / "updater.log");
  log_update(paths, "installed");
  const std::string again = test::read_file(logs / "updater.log");
  EXPECT_EQ(again.substr(again.find(' ')), " installed\n");
}

TEST(UpdateLog, FailuresAreSwallowed) {
  // No folder known.
  log_update(FixedPaths(std::nullopt), "lost");

  // A folder that cannot be created because a file is in the way.
  test::TempDir dir;
  test::write_file(dir / "file", "x");
  log_update(FixedPaths(dir / "file/logs"), "lost");
  EXPECT_EQ(test::read_file(dir / "file"), "x");

  // A read-only folder (root, and Windows for folders, ignore that, so only check when a
  // file cannot be made there).
  const auto read_only = dir / "read-only";
  std::filesystem::create_directories(read_only);
  std::filesystem::permissions(
      read_only, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  log_update(FixedPaths(read_only), "lost");
  const bool permissions_apply = !std::ofstream(read_only / "probe");
  if (permissions_apply) {
    EXPECT_FALSE(std::filesystem::exists(read_only / "updater.log"));
  }
}

}  // namespace
}  // namespace tandemo_helper
