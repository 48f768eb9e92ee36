// The desktop's restore token between runs: kept whole, readable by the user alone, replaced and
// forgotten as a whole, and never taken from a file that holds no token.
#include "backends/linux/restore_token_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_files.h"

namespace tandemo_helper {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(RestoreTokenFile, KeepsTheLatestTokenForTheUserAlone) {
  test::TempDir home;
  const std::filesystem::path path = home / "config" / "app" / kRestoreTokenFileName;
  RestoreTokenFile file(path);
  EXPECT_FALSE(file.load());
  // Whatever the umask, and whatever mode an older file had.
  const mode_t umask_before = ::umask(0);
  EXPECT_TRUE(file.store("3f1c0e6a-7d55-4c4b-9a0e-1f2d3c4b5a69"));
  EXPECT_EQ(mode_of(path), 0600u);
  ::chmod(path.c_str(), 0644);
  EXPECT_TRUE(file.store("b6a1d9e2-0c3f-4e58-8d7a-2b1c0f9e8d7c"));
  ::umask(umask_before);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(file.load(), "b6a1d9e2-0c3f-4e58-8d7a-2b1c0f9e8d7c");
  EXPECT_EQ(test::read_file(path), "b6a1d9e2-0c3f-4e58-8d7a-2b1c0f9e8d7c");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));
  file.drop();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(file.load());
}

TEST(RestoreTokenFile, TakesNothingThatCannotBeAToken) {
  test::TempDir home;
  const std::filesystem::path path = home / kRestoreTokenFileName;
  RestoreTokenFile file(path);
  const std::string too_long(257, 'a');
  for (const std::string& text : {std::string(), std::string("two words"), std::string("token\n"),
                                  std::string("to\0ken", 6), std::string("t\xc3\xa9"), too_long}) {
    EXPECT_FALSE(file.store(text)) << text;
    test::write_file(path, text);
    EXPECT_FALSE(file.load()) << text;
  }
  EXPECT_TRUE(file.store(std::string(256, 'a')));
  EXPECT_EQ(file.load(), std::string(256, 'a'));
}

TEST(RestoreTokenFile, WithoutAConfigurationFolderKeepsNothing) {
  RestoreTokenFile file(std::nullopt);
  EXPECT_FALSE(file.store("token"));
  EXPECT_FALSE(file.load());
  file.drop();
}

}  // namespace
}  // namespace tandemo_helper
